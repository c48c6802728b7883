/*
 * Holds what the report formats share: the lookup of a format by name, the exit status and notes
 * drawn from a list's outcome, and the writing of JSON strings, list names and columns. The status
 * and the notes are worked out separately from the same ListOutcome, so a new way for a check to
 * fall short has to be added to both. Nothing here keeps state between calls.
 */
#include "xdclint/lint_report.h"

#include <cstring>

#include "io/platform.h"
#include "xdc/text_forms.h"
#include "xdclint/lint_text.h"

namespace qorven {

namespace {

constexpr const char* MSG_FIXED = "%llu fix(es) written: what is reported is what is left";
constexpr const char* MSG_NO_MEMORY = "no memory for the check's buffers";
constexpr const char* MSG_OMITTED =
    "%llu more warning(s) not shown (--max-warnings=0 shows them all)";
constexpr const char* MSG_DUPLICATES_STOPPED =
    "no memory for more names after %llu distinct ones: the duplicate check stopped there";
constexpr const char* MSG_STOPPED_EARLY =
    "not a regular file: read only up to the warning limit, not to its end "
    "(--max-warnings=0 reads it all)";

// A format is found by name only if it stands here.
const ReportFormat* const FORMATS[] = {&LINT_GCC_FORMAT, &LINT_JSON_FORMAT, &LINT_SARIF_FORMAT,
                                       &LINT_GITHUB_FORMAT};

}  // namespace

const ReportFormat* findReportFormat(const char* name) {
  for (const ReportFormat* format : FORMATS) {
    if (std::strcmp(format->name, name) == 0) return format;
  }
  return nullptr;
}

// An incomplete check outranks its warnings: 3 warnings in a list read only in part give 2, not 1.
// Warnings count even when they were not shown.
int listStatus(const ListOutcome& outcome) {
  const LintTotals& totals = outcome.totals;
  if (outcome.notFixed[0] != '\0') return 2;
  if (outcome.checked != LINT_OK || totals.duplicateCheckStoppedAt != 0 || totals.stoppedEarly) {
    return 2;
  }
  return totals.warnings != 0 ? 1 : 0;
}

// Fills `notes` from the front; entries past the returned count are left unset.
int listNotes(const ListOutcome& outcome, ListNote notes[LINT_MOST_NOTES]) {
  int count = 0;
  const LintTotals& totals = outcome.totals;
  if (totals.shown < totals.warnings) {
    notes[count].failure = false;
    std::snprintf(notes[count++].text, LINT_NOTE_CAPACITY, MSG_OMITTED,
                  static_cast<unsigned long long>(totals.warnings - totals.shown));
  }
  if (outcome.fixed != 0) {
    notes[count].failure = false;
    std::snprintf(notes[count++].text, LINT_NOTE_CAPACITY, MSG_FIXED,
                  static_cast<unsigned long long>(outcome.fixed));
  }
  if (outcome.notFixed[0] != '\0') {
    notes[count].failure = true;
    std::snprintf(notes[count++].text, LINT_NOTE_CAPACITY, "%s", outcome.notFixed);
  }
  if (outcome.checked != LINT_OK) {
    notes[count].failure = true;
    std::snprintf(notes[count++].text, LINT_NOTE_CAPACITY, "%s",
                  outcome.error < 0 ? MSG_NO_MEMORY : platformErrorText(outcome.error));
    // This return also keeps the array within bounds: six notes can be written in this function,
    // but the two below never join a read failure, so five is the most.
    return count;
  }
  if (totals.duplicateCheckStoppedAt != 0) {
    notes[count].failure = false;
    std::snprintf(notes[count++].text, LINT_NOTE_CAPACITY, MSG_DUPLICATES_STOPPED,
                  static_cast<unsigned long long>(totals.duplicateCheckStoppedAt));
  }
  if (totals.stoppedEarly) {
    notes[count].failure = false;
    std::snprintf(notes[count++].text, LINT_NOTE_CAPACITY, "%s", MSG_STOPPED_EARLY);
  }
  return count;
}

void putLintJsonString(std::FILE* out, const std::uint8_t* bytes, std::size_t count) {
  std::fputc('"', out);
  std::size_t plain = 0;  // where the run of text without a C1 control starts
  for (std::size_t i = 0; i < count;) {
    LintTextUnit unit = lintTextUnit(bytes + i, count - i);
    if (unit.control && unit.length == 2) {
      putJsonStringBody(out, bytes + plain, i - plain);
      // C2 80 to C2 9F: U+0080 to U+009F.
      std::fprintf(out, "\\u%04x", bytes[i + 1]);
      plain = i + 2;
    }
    i += unit.length;
  }
  putJsonStringBody(out, bytes + plain, count - plain);
  std::fputc('"', out);
}

// Stops at the first zero byte, so it suits messages and paths, not names.
void putLintJsonText(std::FILE* out, const char* text) {
  putLintJsonString(out, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

// Returns `path` itself or a constant, never a copy. Only "-" alone is replaced; "./-" stays as
// given.
const char* listName(const char* path) {
  return std::strcmp(path, "-") == 0 ? LINT_STDIN_NAME : path;
}

// A byte column of 0 means not known, so in byte units one diagnostic can pair a byte column with
// a display column for its first place.
std::uint64_t reportedColumn(const ReportRun& run, LintSpot at) {
  if (run.unit == LINT_COLUMNS_BYTE && at.byteColumn != 0) return at.byteColumn;
  return at.column;
}

}  // namespace qorven
