// The check of one API list by takeListByte (xdc/api_list_rules.h), so the
// names it judges are exactly the names qorven stores, and each line that
// gives a name nobody meant is reported. A run of plain bytes is taken as
// takePlainListBytes takes it, and a whole plain line as plainLineLength
// (xdclint/plain_line.h) promises; every other byte goes through
// takeListByte itself.
//
// The list is read in large blocks. Memory stays flat whatever the list's
// size, except for the set of distinct names the duplicate check keeps
// (xdclint/name_set.h); a line is kept only as far as a diagnostic shows it,
// the LINT_SHOWN_BYTES around its column.
#ifndef QORVEN_XDCLINT_LIST_CHECK_H_
#define QORVEN_XDCLINT_LIST_CHECK_H_

#include <cstddef>
#include <cstdint>

#include "io/file_io.h"

namespace qorven {

// The kinds of mistake, each with its -W name (lintKindName).
enum LintKind {
  LINT_EDGE_BLANK = 0,    // a blank or tab at either edge of a name
  LINT_BLANK_NAME,        // a name of blanks and tabs alone
  LINT_INDENTED_COMMENT,  // "#" after blanks: a name, not a comment
  LINT_BOM,               // a byte-order mark, part of the first name
  LINT_DROPPED_TEXT,      // text after the comma that ends a name
  LINT_EMPTY_NAME,        // a name of no bytes
  LINT_ZERO_BYTE,         // a zero byte ends a name
  LINT_CTRL_Z,            // a Ctrl-Z with text after it, which is never read
  LINT_STRAY_CR,          // a carriage return inside a line, dropped
  LINT_CR_LINE_ENDS,      // carriage returns alone as line ends: one long line
  LINT_LONG_LINE,         // a line over 254 characters, cut into pieces
  LINT_DUPLICATE,         // a name listed before
  LINT_INVALID_UTF8,      // a name that is not valid UTF-8
  LINT_CONTROL_CHAR,      // a control character inside a name
  LINT_NOT_IDENTIFIER,    // a name that is not a C identifier
  LINT_KIND_COUNT,
};

struct LintKindInfo {
  const char* name;  // as in -W<name>
  bool onByDefault;
  const char* what;  // one line for the help text
};

const LintKindInfo& lintKindInfo(LintKind kind);

// The kind called `name`, or LINT_KIND_COUNT.
LintKind findLintKind(const char* name);

// Where a byte stands: lines end at line feeds; `column` is the display
// column as gcc counts it (a tab to the next multiple of 8, a wide
// character 2 cells), `byteColumn` the bytes before it plus one, and
// `characterColumn` the characters of valid UTF-8 and the single bytes where
// it is not, a tab or a carriage return being one; all from 1, 0 where not
// known.
struct LintSpot {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t byteColumn = 0;
  std::uint64_t characterColumn = 0;
};

// Bytes of the list read at once; the first block is the list's first
// LINT_READ_BLOCK bytes.
constexpr std::size_t LINT_READ_BLOCK = 128 * 1024;

// Bytes of a line a diagnostic shows at most, around its column.
constexpr std::size_t LINT_SHOWN_BYTES = 200;

struct LintDiagnostic {
  LintKind kind;
  LintSpot at;
  const char* message;  // printable: names in it are escaped
  // The stored name concerned, as its bytes, or null.
  const std::uint8_t* name;
  std::size_t nameLength;
  // The line as shown (UTF-8, every byte visible) and the display cells
  // before the caret; an empty source where the line is no longer kept.
  const char* source;
  std::size_t caretCells;
  // A duplicate's note: where the name was first listed.
  bool hasNote;
  LintSpot noteAt;
};

// What the check hands out as it goes. Either function may be null.
struct LintSink {
  void* context = nullptr;
  void (*diagnostic)(void* context, const LintDiagnostic& diagnostic) = nullptr;
  void (*storedName)(void* context, LintSpot at, const std::uint8_t* name,
                     std::size_t length) = nullptr;
};

struct LintOptions {
  bool enabled[LINT_KIND_COUNT];
  // Diagnostics handed to the sink at most; the rest are only counted. 0 is
  // no limit.
  std::uint64_t maxShown = 100;
  // Every byte through takeListByte, none in a plain run or a plain line
  // taken whole: slower, and the same in all that the check hands out and
  // counts, to which the tests hold the faster paths.
  bool byteByByte = false;
  // ASCII stand-ins for the control pictures of the shown source, for a
  // terminal that shows no UTF-8.
  bool asciiPictures = false;
  // Stop reading once the shown diagnostics reach maxShown: an endless
  // stream then ends with a verdict.
  bool stopAtShownLimit = false;
};

// The defaults: every kind on that is on by default.
LintOptions defaultLintOptions();

struct LintTotals {
  std::uint64_t names = 0;     // stored names
  std::uint64_t warnings = 0;  // diagnostics found
  std::uint64_t shown = 0;     // of them, handed to the sink
  std::uint64_t lines = 0;
  // The duplicate check ran out of memory after this many distinct names
  // and stopped; 0 when it did not.
  std::uint64_t duplicateCheckStoppedAt = 0;
  // The list was not read to its end (LintOptions.stopAtShownLimit).
  bool stoppedEarly = false;
};

enum LintStatus {
  LINT_OK = 0,
  LINT_READ_FAILED,  // errno tells why
  LINT_NO_MEMORY,    // not even the check's fixed buffers could be had
};

// Checks the list `in` to its end.
LintStatus checkApiList(InputFile& in, const LintOptions& options, const LintSink& sink,
                        LintTotals* totals);

// Writes `bytes` between double quotes into `out` (at most
// lintQuotedCapacity(count) bytes, NUL included) so that a terminal shows
// every byte unambiguously: printable ASCII and valid UTF-8 as they are, a
// quote and a backslash escaped, control characters, invisible characters
// and bytes that are not valid UTF-8 as \xNN. Returns the length.
std::size_t quoteLintName(char* out, const std::uint8_t* bytes, std::size_t count);
constexpr std::size_t lintQuotedCapacity(std::size_t count) { return 4 * count + 3; }

}  // namespace qorven

#endif  // QORVEN_XDCLINT_LIST_CHECK_H_
