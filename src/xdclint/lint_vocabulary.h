// The checker's vocabulary: the kinds of mistake it reports, where a byte
// stands, what it hands out and what it is asked. The walk over a list
// (xdclint/list_check.h), the set of names it keeps (xdclint/name_set.h)
// and the command that prints what they find all speak in these terms.
#ifndef QORVEN_XDCLINT_LINT_VOCABULARY_H_
#define QORVEN_XDCLINT_LINT_VOCABULARY_H_

#include <cstddef>
#include <cstdint>

namespace qorven {

// The kinds of mistake, each with its -W name (lintKindInfo). Their names,
// defaults and help stand once, in the kinds table (xdclint/lint_kinds.cc).
enum LintKind {
  LINT_EDGE_BLANK = 0,      // a blank or tab at either edge of a name
  LINT_BLANK_NAME,          // a name of blanks and tabs alone
  LINT_INDENTED_COMMENT,    // "#" after blanks: a name, not a comment
  LINT_BOM,                 // a byte-order mark, part of the first name
  LINT_DROPPED_TEXT,        // text after the comma that ends a name
  LINT_EMPTY_NAME,          // a name of no bytes
  LINT_ZERO_BYTE,           // a zero byte ends a name
  LINT_CTRL_Z,              // a Ctrl-Z with text after it, which is never read
  LINT_STRAY_CR,            // a carriage return inside a line, dropped
  LINT_CR_LINE_ENDS,        // carriage returns alone as line ends: one long line
  LINT_LONG_LINE,           // a line over 254 characters, cut into pieces
  LINT_DUPLICATE,           // a name listed before
  LINT_INVALID_UTF8,        // a name that is not valid UTF-8
  LINT_CONTROL_CHAR,        // a control character inside a name
  LINT_NOT_IDENTIFIER,      // a name that is not a C identifier
  LINT_UNUSED_SUPPRESSION,  // a suppression comment that silenced nothing
  LINT_KIND_COUNT,
};

struct LintKindInfo {
  const char* name;  // as in -W<name>
  bool onByDefault;
  const char* what;  // one line for the help text
  const char* help;  // a few sentences: why it matters and what to do
};

const LintKindInfo& lintKindInfo(LintKind kind);

// The kind called `name`, or LINT_KIND_COUNT.
LintKind findLintKind(const char* name);

// Where a byte stands: lines end at line feeds, both columns count from 1.
// `column` is the display column as compilers count it: a tab moves to the
// next multiple of 8 plus 1, a character takes its display width (2 for
// wide and fullwidth characters, 0 for combining and zero-width ones, 1
// otherwise), a byte that is not valid UTF-8 and a carriage return 1 each.
// `byteColumn` counts the bytes of the line, as editors that count bytes do.
// `characterColumn`, set on a diagnostic's own place, counts characters (a
// sequence of valid UTF-8 one, any other byte one), as SARIF's code-point
// columns do; 0 where the line's start is no longer kept.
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
  // The line as shown (UTF-8 unless asciiPictures, every byte visible, tabs
  // spread to the next multiple of 8 cells) and the display cells before
  // the caret; an empty source where the line is no longer kept.
  const char* source;
  std::size_t caretCells;
  // A duplicate's note: where the name was first listed.
  bool hasNote;
  LintSpot noteAt;
  // The part of the line that `source` shows, as the list holds its bytes,
  // for a form that gives the file's own text (SARIF's snippets): `sourceCount`
  // bytes, the caret's at `sourceCaret`, and whether the line goes on before
  // them and after them (a line feed is never among them). Null where the
  // line is no longer kept.
  const std::uint8_t* sourceBytes = nullptr;
  std::size_t sourceCount = 0;
  std::size_t sourceCaret = 0;
  bool sourceCutStart = false;
  bool sourceCutEnd = false;
  bool sourceAsciiPictures = false;  // as `source` was drawn
  // The one repair of an edge blank or a byte-order mark, where the walk
  // gives it: the bytes to delete, this many from the caret's on; 0 for
  // none. The forms give it (gcc's fix-it line, SARIF's fixes) where those
  // bytes are all among sourceBytes.
  std::size_t repairBytes = 0;
  // The file offset of the first of those bytes, where repairBytes is not 0.
  std::uint64_t repairOffset = 0;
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
  // Every byte through takeListByte, no plain line taken whole: slower, and
  // the same in all that the check hands out and counts, to which the tests
  // hold the faster path.
  bool byteByByte = false;
  // The shown source with ASCII stand-ins in place of the control pictures
  // (xdclint/lint_text.h), for a terminal that shows no UTF-8.
  bool asciiPictures = false;
  // Once maxShown (non-zero) diagnostics were handed out, read no further:
  // for an input that may never end, so that it still gets a verdict.
  bool stopAtShownLimit = false;
};

// The defaults: every kind on that is on by default.
LintOptions defaultLintOptions();

struct LintTotals {
  std::uint64_t names = 0;       // stored names
  std::uint64_t warnings = 0;    // diagnostics found, suppressed ones aside
  std::uint64_t shown = 0;       // of them, handed to the sink
  std::uint64_t suppressed = 0;  // diagnostics silenced by a suppression comment
  std::uint64_t lines = 0;
  // The duplicate check ran out of memory after this many distinct names
  // and stopped; 0 when it did not.
  std::uint64_t duplicateCheckStoppedAt = 0;
  // The check stopped at the shown limit (stopAtShownLimit) before the end.
  bool stoppedEarly = false;
};

enum LintStatus {
  LINT_OK = 0,
  LINT_READ_FAILED,  // errno tells why
  LINT_NO_MEMORY,    // not even the check's fixed buffers could be had
};

}  // namespace qorven

#endif  // QORVEN_XDCLINT_LINT_VOCABULARY_H_
