// How xdclint shows what a check of its lists found: one format chosen by
// --format, fed the diagnostics of each list as the check hands them out and
// what each list's check came to at its end.
//
//   gcc     as gcc warns, on standard error, with the source line under a
//           line-number gutter; --names on standard output
//   json    one document of xdclint's own (schema/xdclint.schema.json)
//   sarif   one SARIF 2.1.0 log, as code-scanning services read it
//   github  GitHub workflow commands, one "::warning" a diagnostic
#ifndef QORVEN_XDCLINT_LINT_REPORT_H_
#define QORVEN_XDCLINT_LINT_REPORT_H_

#include <cstdint>
#include <cstdio>

#include "io/console.h"
#include "xdclint/list_check.h"

namespace qorven {

enum LintColumnUnit { LINT_COLUMNS_DISPLAY = 0, LINT_COLUMNS_BYTE };

// Standard input, as every format names it.
constexpr const char* LINT_STDIN_NAME = "<stdin>";

// What the check of one list came to.
struct ListOutcome {
  const char* path = nullptr;  // as given, "-" for standard input
  LintStatus checked = LINT_OK;
  int error = 0;  // errno of a list that could not be read; -1 for no memory
  LintTotals totals;
  // Under --fix: the repairs written into the list before it was checked,
  // and why it was not fixed (empty: it was, or needed nothing).
  std::uint64_t fixed = 0;
  char notFixed[160] = "";
};

struct ReportRun {
  const Console* console = nullptr;
  LintColumnUnit unit = LINT_COLUMNS_DISPLAY;
  bool color = false;
  int lists = 0;  // given on the command line
  bool fixing = false;  // --fix: the lists are repaired before they are checked
  // The current list and its place among them, from 0.
  const char* path = nullptr;
  int listIndex = 0;
  bool firstItem = true;  // of the current list or document
  std::uint64_t warnings = 0;
  // Those lists before the current one, for a format that gives them at the
  // end (room for `lists`), or null.
  ListOutcome* outcomes = nullptr;
};

struct ReportFormat {
  const char* name;               // as in --format=<name>
  bool (*begin)(ReportRun& run);  // false: no memory for the report
  void (*listBegin)(ReportRun& run);
  void (*diagnostic)(void* run, const LintDiagnostic& diagnostic);
  void (*listEnd)(ReportRun& run, const ListOutcome& outcome);
  void (*end)(ReportRun& run, int status);
};

extern const ReportFormat LINT_GCC_FORMAT;
extern const ReportFormat LINT_JSON_FORMAT;
extern const ReportFormat LINT_SARIF_FORMAT;
extern const ReportFormat LINT_GITHUB_FORMAT;

// The format called `name`, or null.
const ReportFormat* findReportFormat(const char* name);

// --names in the gcc format: each stored name where it stands.
void gccStoredName(void* run, LintSpot at, const std::uint8_t* name, std::size_t length);

// The exit status one list gives: 2 when it could not be read or checked
// to its end, or not fixed, 1 when it warned, else 0.
int listStatus(const ListOutcome& outcome);

// What is to be said about a list besides its diagnostics, each a line of
// text: why it could not be read (a failure) and the notes on what the
// check left undone. Returns how many, at most LINT_MOST_NOTES.
constexpr int LINT_MOST_NOTES = 5;
constexpr std::size_t LINT_NOTE_CAPACITY = 200;
struct ListNote {
  bool failure;
  char text[LINT_NOTE_CAPACITY];
};
int listNotes(const ListOutcome& outcome, ListNote notes[LINT_MOST_NOTES]);

// `bytes` as one JSON string in the form of xdc/text_forms.h, but for the C1
// controls, written \u0080 to \u009f: the same characters to a JSON reader,
// and none of them reaches a terminal that shows the document raw.
void putLintJsonString(std::FILE* out, const std::uint8_t* bytes, std::size_t count);
void putLintJsonText(std::FILE* out, const char* text);

// The list's name as shown: LINT_STDIN_NAME for "-".
const char* listName(const char* path);

// The column of `at` in the run's unit; the display column where the byte
// column is not known (a first place the duplicate set keeps).
std::uint64_t reportedColumn(const ReportRun& run, LintSpot at);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_LINT_REPORT_H_
