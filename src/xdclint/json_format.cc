// xdclint's own JSON document (schema/xdclint.schema.json): every key always
// present, null where there is nothing to say. Names, messages and file
// names go through one rule of JSON strings (putLintJsonString), so a name
// reads the same in each and any bytes come back from it.
#include "xdc/text_forms.h"
#include "xdclint/lint_report.h"

namespace qorven {

namespace {

// Writes two members and no braces, so the caller chooses the object they land in: a diagnostic's
// own, or the nested one of "firstListed".
void putJsonSpot(const ReportRun& run, std::FILE* out, LintSpot at) {
  std::fprintf(out, "\"line\":%llu,\"column\":%llu", static_cast<unsigned long long>(at.line),
               static_cast<unsigned long long>(reportedColumn(run, at)));
}

// The document is streamed piece by piece, so the array and object opened here stay open until
// jsonEnd closes them.
bool jsonBegin(ReportRun& run) {
  std::fputs("{\"lists\":[", run.console->out);
  return true;
}

void jsonListBegin(ReportRun& run) {
  std::FILE* out = run.console->out;
  // The comma goes before each list but the first, which relies on listIndex being 0 for that one.
  std::fputs(run.listIndex == 0 ? "{\"file\":" : ",{\"file\":", out);
  putLintJsonText(out, listName(run.path));
  std::fputs(",\"diagnostics\":[", out);
  // Reset for each list; left false by the list before, it would put a comma ahead of this list's
  // first diagnostic.
  run.firstItem = true;
}

void jsonDiagnostic(void* context, const LintDiagnostic& d) {
  auto& run = *static_cast<ReportRun*>(context);
  std::FILE* out = run.console->out;
  std::fputs(run.firstItem ? "{" : ",{", out);
  run.firstItem = false;
  putJsonSpot(run, out, d.at);
  std::fprintf(out, ",\"kind\":\"%s\",\"message\":", lintKindInfo(d.kind).name);
  putLintJsonText(out, d.message);
  std::fputs(",\"name\":", out);
  if (d.name != nullptr) {
    // Written by length, since a name is raw bytes that may hold a zero.
    putLintJsonString(out, d.name, d.nameLength);
  } else {
    std::fputs("null", out);
  }
  std::fputs(",\"firstListed\":", out);
  if (d.hasNote) {
    std::fputc('{', out);
    putJsonSpot(run, out, d.noteAt);
    std::fputc('}', out);
  } else {
    std::fputs("null", out);
  }
  std::fputc('}', out);
}

void jsonListEnd(ReportRun& run, const ListOutcome& outcome) {
  std::FILE* out = run.console->out;
  const LintTotals& totals = outcome.totals;
  std::fputs("],\"error\":", out);
  ListNote notes[LINT_MOST_NOTES];
  int count = listNotes(outcome, notes);
  // The last failure wins. With both a repair that failed and a list that could not be read,
  // listNotes puts the read error second, so that is the one given here. Notes that are no
  // failures are not given as text: the members below carry their numbers.
  int failure = -1;
  for (int i = 0; i < count; ++i) {
    if (notes[i].failure) failure = i;
  }
  if (failure >= 0) {
    putLintJsonText(out, notes[failure].text);
  } else {
    std::fputs("null", out);
  }
  std::fprintf(out, ",\"lines\":%llu,\"names\":%llu,\"warnings\":%llu,\"shown\":%llu,",
               static_cast<unsigned long long>(totals.lines),
               static_cast<unsigned long long>(totals.names),
               static_cast<unsigned long long>(totals.warnings),
               static_cast<unsigned long long>(totals.shown));
  // Zero means the duplicate check did not stop, so it becomes null and not a count.
  if (totals.duplicateCheckStoppedAt != 0) {
    std::fprintf(out, "\"duplicateCheckStoppedAt\":%llu",
                 static_cast<unsigned long long>(totals.duplicateCheckStoppedAt));
  } else {
    std::fputs("\"duplicateCheckStoppedAt\":null", out);
  }
  // Says nothing of warnings left out or of the duplicate check: with 100 warnings and 20 shown it
  // can still be true.
  bool readToEnd = outcome.checked == LINT_OK && !totals.stoppedEarly;
  std::fprintf(out, ",\"readToEnd\":%s", readToEnd ? "true" : "false");
  // Only under --fix, so that a plain check's document stays as it was.
  if (run.fixing) {
    std::fprintf(out, ",\"fixed\":%llu", static_cast<unsigned long long>(outcome.fixed));
  }
  std::fputc('}', out);
}

void jsonEnd(ReportRun& run, int status) {
  std::fprintf(run.console->out, "],\"warnings\":%llu,\"status\":%d}\n",
               static_cast<unsigned long long>(run.warnings), status);
}

}  // namespace

// Filled by position, so the functions must stand in the order of ReportFormat's fields.
const ReportFormat LINT_JSON_FORMAT = {"json",         jsonBegin,   jsonListBegin,
                                       jsonDiagnostic, jsonListEnd, jsonEnd};

}  // namespace qorven
