#include "xdclint/list_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "text/utf8.h"
#include "xdc/api_list_rules.h"
#include "xdclint/lint_queue.h"
#include "xdclint/lint_suppression.h"
#include "xdclint/list_walk.h"
#include "xdclint/name_set.h"

namespace qorven {
namespace lint_walk {

constexpr const char* MSG_DROPPED = "text after the comma is dropped: the name is %s";
constexpr const char* MSG_EMPTY_NAME = "empty name is stored: the line begins with %s";
constexpr const char* MSG_EMPTY_AFTER_CUT =
    "empty name is stored: the piece after the cut begins with %s";
constexpr const char* MSG_ZERO_BYTE = "zero byte ends the name %s: the rest of the line is dropped";
constexpr const char* MSG_CTRL_Z = "Ctrl-Z (byte 26) ends the list: nothing after it is read";
constexpr const char* MSG_STRAY_CR =
    "carriage return not before a line feed is dropped: the text around it joins";
constexpr const char* MSG_CR_LINE_ENDS =
    "carriage returns alone end lines here, but only line feeds do: "
    "%llu carriage return(s) in one line";
constexpr const char* MSG_LONG_LINE =
    "line of %llu characters is over 254: it is cut here and gives %llu name(s)";

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t'; }

// The spot of the byte at `offset` of the current line, in `column`. A
// byte of the first line's byte-order mark stands in byte column 1.
LintSpot spotAt(const Check& k, std::uint64_t column, std::uint64_t offset) {
  std::uint64_t from = k.window.lineStart + (k.line.number == 1 ? k.bom.length : 0);
  return LintSpot{k.line.number, column, offset < from ? 1 : offset - from + 1};
}

constexpr std::uint8_t BOM_BYTES[3] = {0xEF, 0xBB, 0xBF};

// Byte `c` at `offset`, one of the list's first three: part of a byte-order
// mark?
void matchBom(ByteOrderMark& bom, std::uint8_t c, std::uint64_t offset) {
  if (offset != bom.matched || c != BOM_BYTES[offset]) return;
  if (++bom.matched == sizeof BOM_BYTES) bom.length = bom.matched;
}

const NameRun& runOf(const WalkName& name, std::size_t index) {
  std::size_t i = name.runCount - 1;
  while (name.runs[i].index > index) --i;
  return name.runs[i];
}

std::uint64_t nameOffset(const WalkName& name, std::size_t index) {
  const NameRun& run = runOf(name, index);
  return run.offset + (index - run.index);
}

LintSpot nameSpot(const Check& k, std::size_t index) {
  const NameRun& run = runOf(k.name, index);
  return spotAt(k, run.column + (index - run.index), run.offset + (index - run.index));
}

// Records where byte `index` of the name stands, unless its run says so.
void placeNameByte(WalkName& name, std::size_t index, std::uint64_t column, std::uint64_t offset) {
  const NameRun& last = name.runs[name.runCount - 1];
  if (last.column + (index - last.index) == column &&
      last.offset + (index - last.index) == offset) {
    return;
  }
  name.runs[name.runCount++] = NameRun{index, column, offset};
}

// --- Diagnostics ---

// Whether a diagnostic of `kind` found now counts: its kind is on and no
// suppression silences it. One that counts is counted here.
bool counts(Check& k, LintKind kind) {
  if (!k.options->enabled[kind]) return false;
  if (lintSuppressionSilences(k.suppressions.thisLine, kind) ||
      lintSuppressionSilences(k.suppressions.wholeList, kind)) {
    ++k.totals->suppressed;
    return false;
  }
  ++k.totals->warnings;
  return true;
}

LintPending* newDiagnostic(Check& k, LintKind kind, LintSpot at, std::uint64_t offset) {
  if (!counts(k, kind) || !showsMore(k)) return nullptr;
  ++k.totals->shown;
  return &queueLintDiagnostic(k.queue, k.window, kind, at, offset);
}

// A diagnostic no suppression comment silences: one about what the list's
// own comments hide.
LintPending* newUnsilencedDiagnostic(Check& k, LintKind kind, LintSpot at, std::uint64_t offset) {
  if (!k.options->enabled[kind]) return nullptr;
  ++k.totals->warnings;
  if (!showsMore(k)) return nullptr;
  ++k.totals->shown;
  return &queueLintDiagnostic(k.queue, k.window, kind, at, offset);
}

void withName(LintPending& p, const std::uint8_t* name, std::size_t length) {
  p.hasName = true;
  p.nameLength = length;
  if (length != 0) std::memcpy(p.name, name, length);
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void setMessage(LintPending& p, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(p.message, sizeof p.message, format, args);
  va_end(args);
}

// A diagnostic whose message quotes `name` where its format says %s.
LintPending* namedDiagnostic(Check& k, LintKind kind, LintSpot at, std::uint64_t offset,
                             const char* format) {
  LintPending* p = newDiagnostic(k, kind, at, offset);
  if (p == nullptr) return nullptr;
  withName(*p, k.name.bytes, k.name.length);
  char quoted[lintQuotedCapacity(API_PIECE_CAPACITY)];
  quoteLintName(quoted, k.name.bytes, k.name.length);
  setMessage(*p, format, quoted);
  return p;
}

// A diagnostic about the current name, at its byte `index`.
LintPending* nameDiagnostic(Check& k, LintKind kind, std::size_t index, const char* format) {
  return namedDiagnostic(k, kind, nameSpot(k, index), nameOffset(k.name, index), format);
}
void startName(WalkName& name, std::uint64_t column, std::uint64_t offset) {
  name.length = 0;
  name.odd = false;
  // Where the name begins, should it end before its first byte.
  name.runs[0] = NameRun{0, column, offset};
  name.runCount = 1;
}

// The name ends at byte `how` (a comma, a zero byte or a line feed) at
// `column`, `offset`, or by the piece's length or the input's end.
void endName(Check& k, int how, std::uint64_t column, std::uint64_t offset) {
  ++k.totals->names;
  ++k.line.names;
  k.name.endedBy = how;
  if (k.sink->storedName != nullptr) {
    k.sink->storedName(k.sink->context, nameSpot(k, 0), k.name.bytes, k.name.length);
  }
  LintSpot end = spotAt(k, column, offset);
  // An empty name says the rest is dropped already.
  if (how == ',' && k.name.length != 0) {
    k.piece.commaEnded = true;
    k.piece.commaAt = end;
    k.piece.commaOffset = offset;
  }
  if (k.name.length == 0) {
    LintPending* p = newDiagnostic(k, LINT_EMPTY_NAME, end, offset);
    // After a cut the line goes on: its piece begins so.
    if (p != nullptr) {
      setMessage(*p, k.cut.made ? MSG_EMPTY_AFTER_CUT : MSG_EMPTY_NAME,
                 how == ',' ? "a comma" : "a zero byte");
    }
  } else {
    checkName(k);
  }
  if (how == 0) namedDiagnostic(k, LINT_ZERO_BYTE, end, offset, MSG_ZERO_BYTE);
}

void endPiece(Check& k) {
  if (k.piece.commaEnded && k.piece.dropped) {
    namedDiagnostic(k, LINT_DROPPED_TEXT, k.piece.commaAt, k.piece.commaOffset, MSG_DROPPED);
  }
  if (k.comment.open) takeComment(k);
  k.piece = WalkPiece{};
}

// What the line's carriage returns and length say, at its end.
void checkLineEnd(Check& k) {
  if (k.cr.lone >= 2 || (k.cr.lone == 1 && k.cr.endsLine)) {
    LintPending* p = newDiagnostic(k, LINT_CR_LINE_ENDS, k.cr.loneAt, k.cr.loneOffset);
    if (p != nullptr) {
      setMessage(*p, MSG_CR_LINE_ENDS, static_cast<unsigned long long>(k.cr.loneBytes));
    }
  } else if (k.cr.lone == 1) {
    LintPending* p = newDiagnostic(k, LINT_STRAY_CR, k.cr.loneAt, k.cr.loneOffset);
    if (p != nullptr) setMessage(*p, "%s", MSG_STRAY_CR);
  }
  if (k.cut.made) {
    LintSpot at = spotAt(k, k.cut.column, k.cut.offset);
    LintPending* p = k.cut.inComment ? newUnsilencedDiagnostic(k, LINT_LONG_LINE, at, k.cut.offset)
                                     : newDiagnostic(k, LINT_LONG_LINE, at, k.cut.offset);
    if (p != nullptr) {
      p->leads = true;
      setMessage(*p, MSG_LONG_LINE, static_cast<unsigned long long>(k.line.chars),
                 static_cast<unsigned long long>(k.line.names));
    }
  }
}

void endLine(Check& k, std::uint64_t nextLineStart) {
  checkLineEnd(k);
  reportUnused(k, k.suppressions.thisLine);
  flushLintQueue(k.queue, k.window, true);
  k.queue.heldAt = LINT_NOTHING_HELD;
  ++k.totals->lines;
  k.line = WalkLine{k.line.number + 1};
  k.window.lineStart = nextLineStart;
  k.cut = LineCut{};
  k.cr.lone = 0;
  k.cr.loneBytes = 0;
  k.cr.endsLine = false;
}

// --- Columns ---

// The sequence in progress proved not to be a character: each of its bytes
// is a column of its own, and the places taken inside it move.
void breakSequence(Check& k) {
  k.line.nextColumn = k.sequence.column + k.sequence.count;
  std::uint64_t start = k.sequence.start;
  k.sequence.count = 0;
  // Each byte of the sequence began a run of its own.
  NameRun* runs = k.name.runs;
  for (std::size_t i = k.name.runCount; i > 0 && runs[i - 1].offset >= start; --i) {
    runs[i - 1].column = k.sequence.column + (runs[i - 1].offset - start);
  }
  if (k.cut.made && k.cut.offset >= start) {
    k.cut.column = k.sequence.column + (k.cut.offset - start);
  }
}

// The sequence has all the bytes its first byte asked for: a character of
// its display width, or none.
void endSequence(Check& k) {
  std::uint32_t codePoint = 0;
  if (utf8SequenceLength(k.sequence.bytes, k.sequence.count, &codePoint) != k.sequence.count) {
    breakSequence(k);
    return;
  }
  k.line.nextColumn = k.sequence.column + lintCharacterWidth(codePoint);
  k.sequence.count = 0;
}

// The display column of byte `c` at `offset`. A byte of a sequence in
// progress is given the sequence's column, and moved by breakSequence if it
// proves to be no character.
std::uint64_t columnOf(Check& k, std::uint8_t c, std::uint64_t offset) {
  if (k.sequence.count > 0) {
    if (isUtf8Continuation(c)) {
      k.sequence.bytes[k.sequence.count++] = c;
      if (k.sequence.count == k.sequence.wanted) endSequence(k);
      return k.sequence.column;
    }
    breakSequence(k);
  }
  std::uint64_t column = k.line.nextColumn;
  std::size_t wanted = utf8AnnouncedLength(c);
  if (wanted > 1) {
    k.sequence.bytes[0] = c;
    k.sequence.count = 1;
    k.sequence.wanted = wanted;
    k.sequence.column = column;
    k.sequence.start = offset;
    return column;
  }
  k.line.nextColumn = c == '\t' ? lintColumnAfterTab(column) : column + 1;
  return column;
}

// --- Bytes ---

// The byte after a Ctrl-Z: text that is never read.
void takeByteAfterEnd(Check& k) {
  if (k.ctrlZ.seen) {
    LintPending* p = newDiagnostic(k, LINT_CTRL_Z, k.ctrlZ.at, k.ctrlZ.offset);
    if (p != nullptr) setMessage(*p, "%s", MSG_CTRL_Z);
    k.ctrlZ.seen = false;
  }
  k.stop = true;
}

// A carriage return, dropped from the text stream: part of a run.
void takeDroppedByte(Check& k, std::uint64_t column, std::uint64_t offset) {
  if (k.cr.inRun) {
    ++k.cr.runBytes;
    return;
  }
  k.cr.inRun = true;
  k.cr.runBytes = 1;
  k.cr.runAt = spotAt(k, column, offset);
  k.cr.runOffset = offset;
}

// A byte of the text stream ends the run of carriage returns before it.
void endCarriageReturns(CarriageReturns& cr, std::uint8_t c) {
  cr.inRun = false;
  // Before a line feed the run is a line end of its own kind; at the end of
  // the input (finishCheck) it ends the last line.
  if (c == '\n') return;
  cr.loneBytes += cr.runBytes;
  if (cr.lone++ == 0) {
    cr.loneAt = cr.runAt;
    cr.loneOffset = cr.runOffset;
  }
}

// A byte of the text stream as the walk takes it: what it did to the
// rules, and where it stands.
struct TakenByte {
  std::uint8_t c;
  unsigned effect;
  std::uint64_t column;
  std::uint64_t offset;
};

// A piece starts with the byte.
void startPiece(Check& k, const TakenByte& t) {
  if (k.line.hasPiece) {
    if (t.c != '\n' && k.comment.open) k.cut.inComment = true;
    endPiece(k);
    if (t.c != '\n' && !k.cut.made) {
      k.cut.made = true;
      k.cut.column = t.column;
      k.cut.offset = t.offset;
      // What is found at the cut waits for the long line's warning, found
      // at the line's end, which explains it.
      if (k.options->enabled[LINT_LONG_LINE]) k.queue.heldAt = t.offset;
    }
  } else if (t.c == '#') {
    // A comment line, which may be a suppression.
    k.comment.open = true;
    k.comment.length = 0;
    k.comment.at = spotAt(k, t.column, t.offset);
    k.comment.offset = t.offset;
  }
  k.line.hasPiece = true;
  k.piece.named = (t.effect & LIST_NAME_STARTS) != 0;
  if (k.piece.named) {
    suppressionsMeetName(k.suppressions);
    startName(k.name, t.column, t.offset);
  }
}

// A byte of the text stream inside a piece.
void takePieceByte(Check& k, const TakenByte& t) {
  if ((t.effect & LIST_NAME_BYTE) != 0) {
    WalkName& name = k.name;
    std::size_t i = name.length++;
    name.bytes[i] = t.c;
    name.odd = name.odd || t.c < 0x20 || t.c >= 0x7F;
    placeNameByte(name, i, t.column, t.offset);
  } else if ((t.effect & LIST_NAME_ENDS) != 0) {
    endName(k, t.c, t.column, t.offset);
  } else if (k.piece.named && t.c != '\n') {
    k.piece.dropped = true;
  } else if (k.comment.open && t.c != '\n') {
    k.comment.bytes[k.comment.length++] = t.c;
  }
}

// Takes byte `c` at `offset`, which did `effect` to the rules; `wasEnded`
// when they had ended before it.
void takeByte(Check& k, std::uint8_t c, std::uint64_t offset, unsigned effect, bool wasEnded) {
  if (wasEnded) {
    takeByteAfterEnd(k);
    return;
  }
  k.line.hasBytes = true;
  if (offset < sizeof BOM_BYTES) matchBom(k.bom, c, offset);
  std::uint64_t column = columnOf(k, c, offset);
  if ((effect & LIST_BYTE_ENDS_LIST) != 0) {
    k.ctrlZ.seen = true;
    k.ctrlZ.at = spotAt(k, column, offset);
    k.ctrlZ.offset = offset;
    return;
  }
  if ((effect & LIST_BYTE_DROPPED) != 0) {
    takeDroppedByte(k, column, offset);
    return;
  }
  if (k.cr.inRun) endCarriageReturns(k.cr, c);
  if (c != '\n') ++k.line.chars;
  if ((effect & LIST_NAME_CUT) != 0) endName(k, NAME_ENDED_BY_CUT, column, offset);
  TakenByte taken{c, effect, column, offset};
  if ((effect & LIST_PIECE_STARTS) != 0) startPiece(k, taken);
  takePieceByte(k, taken);
  if (c == '\n') {
    endPiece(k);
    endLine(k, offset + 1);
  }
}
// --- Plain lines ---

// Takes whole the batch of plain lines the fast path found: each does what
// its bytes would do one by one. Its name, if it has one, is
// stored and checked for a duplicate, and the line ends. The line numbers
// and the counts of lines and names are read by no one while the batch is
// taken: they are set once for it.
void takePlainLines(Check& k, const PlainLines& batch) {
  std::uint64_t firstLine = k.line.number;
  k.line.number += batch.count;
  k.totals->lines += batch.count;
  k.totals->names += batch.named;
  if (batch.named != 0 && (k.sink->storedName != nullptr || batch.duplicates)) {
    checkPlainNames(k, batch, firstLine);
  }
  if (batch.count != 0) k.window.lineStart = k.window.bufferOffset + batch.end;
}

// Takes, from `i` at the start of a line with nothing in progress, the
// plain lines the fast path finds there, batch by batch. Returns where it
// stopped: at the start of a line that is not such a one, or at `end`.
std::size_t takeQuietLines(Check& k, std::size_t i, std::size_t end) {
  PlainLines batch;
  do {
    findPlainLines(k, i, end, batch);
    takePlainLines(k, batch);
    i = batch.end;
  } while (batch.count == PLAIN_BATCH);
  return i;
}

// Takes the bytes [start, end) of the buffer by the rules.
void scanBlock(Check& k, std::size_t start, std::size_t end) {
  const std::uint8_t* buffer = k.window.buffer;
  std::uint64_t base = k.window.bufferOffset;
  bool fast = !k.options->byteByByte;
  // Where takeQuietLines stopped last: a line it did not take.
  std::size_t plainTried = end;
  for (std::size_t i = start; i < end; ++i) {
    if (fast && i != plainTried && atQuietLineStart(k)) {
      plainTried = takeQuietLines(k, i, end);
      i = plainTried;
      if (i == end) break;
    }
    bool wasEnded = k.rules.ended;
    unsigned effect = takeListByte(k.rules, buffer[i]);
    takeByte(k, buffer[i], base + i, effect, wasEnded);
    if (k.stop) return;
  }
}

void finishCheck(Check& k) {
  if (k.sequence.count > 0) breakSequence(k);
  if (k.cr.inRun) {
    k.cr.inRun = false;
    k.cr.endsLine = true;
    k.cr.loneBytes += k.cr.runBytes;
  }
  std::uint64_t end = lintReadUpTo(k.window);
  if (endListRules(k.rules)) endName(k, NAME_ENDED_BY_INPUT, k.line.nextColumn, end);
  if (k.line.hasBytes) {
    endPiece(k);
    endLine(k, end);
  }
  reportUnused(k, k.suppressions.nextName);
  reportUnused(k, k.suppressions.wholeList);
  flushLintQueue(k.queue, k.window, true);
}

// Whether the check stops here, before its next block: at the shown limit,
// when asked to.
bool atShownLimit(const Check& k) {
  return k.options->stopAtShownLimit && k.options->maxShown != 0 &&
         k.totals->shown >= k.options->maxShown;
}

LintStatus walk(Check& k, InputFile& in) {
  bool limitMet = false;
  while (!k.stop) {
    limitMet = atShownLimit(k);
    flushLintQueue(k.queue, k.window, false);
    std::size_t got = 0;
    if (readLintBlock(k.window, in, &got) != IO_OK) return LINT_READ_FAILED;
    if (got == 0) break;
    if (limitMet) {
      // There is more: the verdict stands on what was read.
      k.totals->stoppedEarly = true;
      flushLintQueue(k.queue, k.window, true);
      return LINT_OK;
    }
    scanBlock(k, k.window.dataEnd - got, k.window.dataEnd);
  }
  finishCheck(k);
  return LINT_OK;
}
}  // namespace lint_walk

using namespace lint_walk;

LintStatus checkApiList(InputFile& in, const LintOptions& options, const LintSink& sink,
                        LintTotals* totals) {
  *totals = LintTotals{};
  void* memory = std::malloc(sizeof(Check));
  auto* buffer = static_cast<std::uint8_t*>(std::malloc(LINT_KEPT_BYTES + LINT_READ_BLOCK));
  if (memory == nullptr || buffer == nullptr) {
    std::free(memory);
    std::free(buffer);
    return LINT_NO_MEMORY;
  }
  Check& k = *new (memory) Check;
  k.options = &options;
  k.sink = &sink;
  k.totals = totals;
  k.window.buffer = buffer;
  k.queue.sink = &sink;
  k.queue.asciiPictures = options.asciiPictures;
  LintStatus status = walk(k, in);
  freeNameSet(k.duplicates.names);
  k.~Check();
  std::free(memory);
  std::free(buffer);
  return status;
}

}  // namespace qorven
