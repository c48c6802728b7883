// The walk over a list as the files of the checker share it: its state
// (Check), and the steps one file asks of another. The walk itself, a byte
// at a time, is list_check.cc; what a name is judged by, name_checks.cc;
// what suppression comments do, suppression_scopes.cc; the fast path that
// finds plain lines to be taken whole, plain_lines.cc. Nothing outside
// these four includes this header.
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

// The current line: its number, what it has had so far, and where its
// next character starts.
struct WalkLine {
  std::uint64_t number = 1;
  bool hasBytes = false;
  bool hasPiece = false;
  std::uint64_t nextColumn = 1;  // where the next character starts
  std::uint64_t chars = 0;       // of the text stream: no carriage return, no line feed
  std::uint64_t names = 0;
};

// The first cut of the current line by length, if it has one.
struct LineCut {
  bool made = false;
  // The line began with a comment that was cut: the rest of it gives names
  // no one sees as such, so its cut is reported whatever the suppressions.
  bool inComment = false;
  std::uint64_t column = 0;
  std::uint64_t offset = 0;
};

// Carriage returns: the run in progress, and the runs not before a line
// feed, each a place where the lines would end; their bytes count the run
// that ends the input too.
struct CarriageReturns {
  bool inRun = false;
  LintSpot runAt;
  std::uint64_t runOffset = 0;
  std::uint64_t runBytes = 0;
  std::uint64_t lone = 0;
  std::uint64_t loneBytes = 0;
  LintSpot loneAt;
  std::uint64_t loneOffset = 0;
  bool endsLine = false;  // the line ends in a run of them
};

// The UTF-8 sequence in progress: its bytes so far, how many its first
// byte asks for, and where it starts.
struct Utf8Sequence {
  std::uint8_t bytes[4];
  std::size_t count = 0;
  std::size_t wanted = 0;
  std::uint64_t column = 0;
  std::uint64_t start = 0;
};

// The current piece: whether it gives a name, and the comma that ended the
// name, with text after it that is dropped.
struct WalkPiece {
  bool named = false;
  bool commaEnded = false;
  bool dropped = false;
  LintSpot commaAt;
  std::uint64_t commaOffset = 0;
};

// The current name: its bytes so far and where they stand.
struct WalkName {
  std::size_t length = 0;
  std::uint8_t bytes[API_PIECE_CAPACITY];
  NameRun runs[API_PIECE_CAPACITY + 1];
  std::size_t runCount = 0;
  bool odd = false;  // a byte of the name is no printable ASCII
  int endedBy = 0;   // the byte that ended it, or NAME_ENDED_BY_*
};

// A comment line in progress, which may be a suppression.
struct Comment {
  bool open = false;
  std::size_t length = 0;
  std::uint8_t bytes[API_PIECE_CAPACITY];
  LintSpot at;
  std::uint64_t offset = 0;
};

// What the list's suppression comments have armed.
struct Suppressions {
  LintSuppression nextName;  // asked for the next line that gives a name
  LintSuppression thisLine;  // ... and now in force on it
  LintSuppression wholeList;
};

// A Ctrl-Z, which is reported once a byte after it shows text unread.
struct CtrlZ {
  bool seen = false;
  LintSpot at;
  std::uint64_t offset = 0;
};

// The names listed so far, for the duplicate check, and whether it ran out
// of memory and stopped.
struct Duplicates {
  NameSet names;
  bool stopped = false;
};

// The bytes of a byte-order mark at the list's start, matched so far, and
// 3 once it is whole: byte columns of the first line count from the byte
// after it, as editors that drop it from the text count them.
struct ByteOrderMark {
  std::uint64_t matched = 0;
  std::uint64_t length = 0;
};

// The walk's state, a sub-record for each thing it keeps track of. The walk
// (list_check.cc and the steps of the other files it calls) is its one
// writer: the fast path only reads it, and hands what it found to the walk.
struct Check {
  const LintOptions* options = nullptr;
  const LintSink* sink = nullptr;
  LintTotals* totals = nullptr;
  ApiListRules rules;
  bool stop = false;  // a Ctrl-Z and the byte after it were seen

  LintWindow window;
  LintQueue queue;

  WalkLine line;
  LineCut cut;
  CarriageReturns cr;
  Utf8Sequence sequence;
  WalkPiece piece;
  WalkName name;
  Comment comment;
  Suppressions suppressions;
  CtrlZ ctrlZ;
  Duplicates duplicates;
  ByteOrderMark bom;
};

// A batch of plain lines (xdclint/plain_line.h) as the fast path finds
// them, for the walk to take whole: whether their names were hashed for the
// duplicate check, and each line's place and name.
constexpr std::size_t PLAIN_BATCH = 32;

struct PlainLine {
  std::size_t start;   // in the buffer
  std::size_t length;  // of the name, or of the comment
  bool named;
  std::uint64_t hash;
};

struct PlainLines {
  bool duplicates;  // the duplicate check runs
  PlainLine lines[PLAIN_BATCH];
  std::size_t count;
  std::size_t named;  // lines that give a name
  std::size_t end;    // in the buffer, past the last line's end
};

// Where a byte stands (list_check.cc).
LintSpot spotAt(const Check& k, std::uint64_t column, std::uint64_t offset);
std::uint64_t nameOffset(const WalkName& name, std::size_t index);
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

// Suppressions (suppression_scopes.cc): the comment line just ended, which
// may be a suppression; the scope asked for the next name put in force on
// its line; what of `s` silenced nothing, reported, and `s` cleared.
void takeComment(Check& k);
void suppressionsMeetName(Suppressions& s);
void reportUnused(Check& k, LintSuppression& s);

// Names (name_checks.cc): what the stored bytes of the current name say,
// what the names of a batch of plain lines, the first on line `firstLine`,
// say (each stored and checked for a duplicate), and the identifier test.
void checkName(Check& k);
void checkPlainNames(Check& k, const PlainLines& batch, std::uint64_t firstLine);
std::size_t notIdentifierAt(const std::uint8_t* b, std::size_t n);

// Plain lines (plain_lines.cc): finds, from `i` to `end` of the buffer, at
// most PLAIN_BATCH plain lines that need nothing of the walk but their
// names stored and checked for duplicates. It only reads the check; the
// walk takes what it found (takePlainLines in list_check.cc).
void findPlainLines(const Check& k, std::size_t i, std::size_t end, PlainLines& batch);

// Whether the walk stands where plain lines may be taken whole: at the
// start of a line, nothing in progress, no suppression waiting for a name.
inline bool atQuietLineStart(const Check& k) {
  return k.rules.pieceStartsNext && !k.rules.ended && !k.line.hasBytes && k.queue.count == 0 &&
         k.suppressions.nextName.armed == 0 && k.sequence.count == 0 && !k.cr.inRun;
}

}  // namespace lint_walk
}  // namespace qorven

#endif  // QORVEN_XDCLINT_LIST_WALK_H_
