// Diagnostics as gcc prints them, so that editors, problem matchers and
// people read them as they read a compiler's:
//
//   apis.txt:6:9: warning: trailing blank is part of the name "Open " [-Wedge-blank]
//       6 | Open␠
//         |     ^
//
// The echoed line stands behind a gutter of the line number and " | ", so
// no echoed line is ever taken for a diagnostic of its own.
#include <cstring>

#include "xdc/api_list_rules.h"
#include "xdclint/lint_report.h"
#include "xdclint/lint_text.h"

namespace qorven {

namespace {

// gcc's colours: a bold locus, the warning and its option in bold magenta,
// a note in bold cyan, and the caret in its diagnostic's colour.
constexpr const char* COLOR_LOCUS = "\33[01m\33[K";
constexpr const char* COLOR_WARNING = "\33[01;35m\33[K";
constexpr const char* COLOR_NOTE = "\33[01;36m\33[K";
constexpr const char* COLOR_END = "\33[m\33[K";

constexpr const char* MSG_FIRST_LISTED = "first listed here";

// The gutter is as wide as the line number, and at least gcc's five.
constexpr int GUTTER_WIDTH = 5;

// A path or a message as it is, but for its control characters
// (lintTextUnit), each byte of which is written \xNN, so that the line stays
// one line and a terminal shows it as it stands.
void putText(std::FILE* out, const char* text) {
  auto bytes = reinterpret_cast<const std::uint8_t*>(text);
  std::size_t count = std::strlen(text);
  for (std::size_t i = 0; i < count;) {
    LintTextUnit unit = lintTextUnit(bytes + i, count - i);
    for (std::size_t j = 0; j < unit.length; ++j) {
      if (unit.control) {
        std::fprintf(out, "\\x%02x", bytes[i + j]);
      } else {
        std::fputc(bytes[i + j], out);
      }
    }
    i += unit.length;
  }
}

void putPath(std::FILE* out, const char* path) { putText(out, listName(path)); }

void startColor(const ReportRun& run, std::FILE* out, const char* color) {
  if (run.color) std::fputs(color, out);
}

void endColor(const ReportRun& run, std::FILE* out) {
  if (run.color) std::fputs(COLOR_END, out);
}

void putLocus(const ReportRun& run, std::FILE* out, LintSpot at) {
  startColor(run, out, COLOR_LOCUS);
  putPath(out, run.path);
  std::fprintf(out, ":%llu:%llu:", static_cast<unsigned long long>(at.line),
               static_cast<unsigned long long>(reportedColumn(run, at)));
  endColor(run, out);
}

void putGutteredSource(const ReportRun& run, std::FILE* out, const LintDiagnostic& d) {
  char number[24];
  std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(d.at.line));
  int width = static_cast<int>(std::strlen(number));
  if (width < GUTTER_WIDTH) width = GUTTER_WIDTH;
  std::fprintf(out, "%*s | %s\n", width, number, d.source);
  std::fprintf(out, "%*s | ", width, "");
  for (std::size_t i = 0; i < d.caretCells; ++i) std::fputc(' ', out);
  startColor(run, out, COLOR_WARNING);
  std::fputc('^', out);
  endColor(run, out);
  std::fputc('\n', out);
}

void gccDiagnostic(void* context, const LintDiagnostic& d) {
  const ReportRun& run = *static_cast<ReportRun*>(context);
  std::FILE* err = run.console->err;
  putLocus(run, err, d.at);
  std::fputc(' ', err);
  startColor(run, err, COLOR_WARNING);
  std::fputs("warning: ", err);
  endColor(run, err);
  putText(err, d.message);
  std::fputs(" [", err);
  startColor(run, err, COLOR_WARNING);
  std::fprintf(err, "-W%s", lintKindInfo(d.kind).name);
  endColor(run, err);
  std::fputs("]\n", err);
  if (d.source[0] != '\0') putGutteredSource(run, err, d);
  if (d.hasNote) {
    putLocus(run, err, d.noteAt);
    std::fputc(' ', err);
    startColor(run, err, COLOR_NOTE);
    std::fputs("note: ", err);
    endColor(run, err);
    std::fprintf(err, "%s\n", MSG_FIRST_LISTED);
  }
}

bool gccBegin(ReportRun&) { return true; }
void gccListBegin(ReportRun&) {}

void gccListEnd(ReportRun& run, const ListOutcome& outcome) {
  std::FILE* err = run.console->err;
  ListNote notes[LINT_MOST_NOTES];
  int count = listNotes(outcome, notes);
  for (int i = 0; i < count; ++i) {
    if (notes[i].failure) {
      std::fputs("xdclint: ", err);
      putPath(err, outcome.path);
      std::fputs(": ", err);
      putText(err, notes[i].text);
      std::fputc('\n', err);
      continue;
    }
    startColor(run, err, COLOR_LOCUS);
    putPath(err, outcome.path);
    std::fputc(':', err);
    endColor(run, err);
    std::fputc(' ', err);
    startColor(run, err, COLOR_NOTE);
    std::fputs("note: ", err);
    endColor(run, err);
    putText(err, notes[i].text);
    std::fputc('\n', err);
  }
}

void gccEnd(ReportRun&, int) {}

}  // namespace

void gccStoredName(void* context, LintSpot at, const std::uint8_t* name, std::size_t length) {
  const ReportRun& run = *static_cast<ReportRun*>(context);
  char quoted[lintQuotedCapacity(API_PIECE_CAPACITY)];
  quoteLintName(quoted, name, length);
  std::FILE* out = run.console->out;
  putPath(out, run.path);
  std::fprintf(out, ":%llu:%llu: %s\n", static_cast<unsigned long long>(at.line),
               static_cast<unsigned long long>(reportedColumn(run, at)), quoted);
}

const ReportFormat LINT_GCC_FORMAT = {"gcc",         gccBegin,   gccListBegin,
                                      gccDiagnostic, gccListEnd, gccEnd};

}  // namespace qorven
