// The walk over a list as the files of the checker share it: its state
// (Check), and the steps one file asks of another. The walk itself, a byte
// at a time, is list_check.cc; what a name is judged by, name_checks.cc;
// the fast path of plain lines taken whole, plain_lines.cc. Nothing outside
// these three includes this header.
#ifndef QORVEN_XDCLINT_LIST_WALK_H_
#define QORVEN_XDCLINT_LIST_WALK_H_

#include <cstddef>
#include <cstdint>

#include "io/file_io.h"
#include "xdc/api_list_rules.h"
#include "xdclint/lint_queue.h"
#include "xdclint/lint_suppression.h"
#include "xdclint/lint_vocabulary.h"
#include "xdclint/name_set.h"

namespace qorven {
namespace lint_walk {

constexpr int NAME_ENDED_BY_CUT = -1;
constexpr int NAME_ENDED_BY_INPUT = -2;
// Where the name's bytes stand, as runs: from a run's first byte on, each
// byte stands one column and one byte after the one before, up to the next
// run. A plain byte of a name thus costs nothing here.
struct NameRun {
  std::size_t index;
  std::uint64_t column;
  std::uint64_t offset;
};

struct Check {
  const LintOptions* options = nullptr;
  const LintSink* sink = nullptr;
  LintTotals* totals = nullptr;
  ApiListRules rules;
  bool stop = false;  // a Ctrl-Z and the byte after it were seen

  LintWindow window;
  LintQueue queue;

  // The current line.
  std::uint64_t line = 1;
  bool lineHasBytes = false;
  bool lineHasPiece = false;
  std::uint64_t nextColumn = 1;  // where the next character starts
  std::uint64_t lineChars = 0;   // of the text stream: no carriage return, no line feed
  std::uint64_t lineNames = 0;
  bool cut = false;  // a piece was cut off by length, here
  // The line began with a comment that was cut: the rest of it gives names
  // no one sees as such, so its cut is reported whatever the suppressions.
  bool commentCut = false;
  std::uint64_t cutColumn = 0;
  std::uint64_t cutOffset = 0;

  // Carriage returns: the run in progress, and those not before a line feed.
  struct CarriageReturns {
    bool inRun = false;
    LintSpot runAt;
    std::uint64_t runOffset = 0;
    std::uint64_t lone = 0;
    LintSpot loneAt;
    std::uint64_t loneOffset = 0;
    bool endsLine = false;  // the line ends in a run of them
  } cr;

  // The UTF-8 sequence in progress: its bytes so far, how many its first
  // byte asks for, and where it starts.
  struct Utf8Sequence {
    std::uint8_t bytes[4];
    std::size_t count = 0;
    std::size_t wanted = 0;
    std::uint64_t column = 0;
    std::uint64_t start = 0;
  } sequence;

  // The current piece and its name.
  bool pieceNamed = false;
  bool commaEnded = false;
  bool dropped = false;
  LintSpot commaAt;
  std::uint64_t commaOffset = 0;
  std::size_t nameLength = 0;
  std::uint8_t name[API_PIECE_CAPACITY];
  NameRun runs[API_PIECE_CAPACITY + 1];
  std::size_t runCount = 0;
  bool nameOdd = false;  // a byte of the name is no printable ASCII
  int nameEndedBy = 0;   // the byte that ended it, or NAME_ENDED_BY_*

  // A comment line in progress, which may be a suppression.
  struct Comment {
    bool open = false;
    std::size_t length = 0;
    std::uint8_t bytes[API_PIECE_CAPACITY];
    LintSpot at;
    std::uint64_t offset = 0;
  } comment;

  LintSuppression nextName;  // asked for the next line that gives a name
  LintSuppression thisLine;  // ... and now in force on it
  LintSuppression wholeList;

  // A Ctrl-Z, which is reported once a byte after it shows text unread.
  struct CtrlZ {
    bool seen = false;
    LintSpot at;
    std::uint64_t offset = 0;
  } ctrlZ;

  NameSet names;
  bool duplicatesStopped = false;

  // The bytes of a byte-order mark at the list's start, matched so far,
  // and 3 once it is whole: byte columns of the first line count from the
  // byte after it, as editors that drop it from the text count them.
  std::uint64_t bomMatched = 0;
  std::uint64_t bomLength = 0;
};

// Where a byte stands (list_check.cc).
LintSpot spotAt(const Check& k, std::uint64_t column, std::uint64_t offset);
std::uint64_t nameOffset(const Check& k, std::size_t index);
LintSpot nameSpot(const Check& k, std::size_t index);

// Diagnostics (list_check.cc): whether one of `kind` counts, a new one in
// the queue, its name and message (null: not queued).
bool counts(Check& k, LintKind kind);
LintPending* newDiagnostic(Check& k, LintKind kind, LintSpot at, std::uint64_t offset);
void withName(LintPending& p, const std::uint8_t* name, std::size_t length);
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void setMessage(LintPending& p, const char* format, ...);
LintPending* namedDiagnostic(Check& k, LintKind kind, LintSpot at, std::uint64_t offset,
                             const char* format);
LintPending* nameDiagnostic(Check& k, LintKind kind, std::size_t index, const char* format);

// Whether a diagnostic found now is handed out, not only counted.
inline bool showsMore(const Check& k) {
  return k.options->maxShown == 0 || k.totals->shown < k.options->maxShown;
}

// Names (name_checks.cc): what the stored bytes of the current name say,
// the duplicate check's answer, and the identifier test.
void checkName(Check& k);
void duplicateLookedUp(Check& k, NameSetResult found, std::size_t record, LintSpot at,
                       std::uint64_t offset);
void setDuplicateName(LintPending& p, const std::uint8_t* name, std::size_t length);
std::size_t notIdentifierAt(const std::uint8_t* b, std::size_t n);

// Plain lines (plain_lines.cc).
std::size_t takePlainLines(Check& k, std::size_t i, std::size_t end);

// Whether the walk stands where takePlainLines may take over: at the start
// of a line, nothing in progress, no suppression waiting for a name.
inline bool atQuietLineStart(const Check& k) {
  return k.rules.pieceStartsNext && !k.rules.ended && !k.lineHasBytes && k.queue.count == 0 &&
         k.nextName.armed == 0 && k.sequence.count == 0 && !k.cr.inRun;
}

}  // namespace lint_walk
}  // namespace qorven

#endif  // QORVEN_XDCLINT_LIST_WALK_H_
