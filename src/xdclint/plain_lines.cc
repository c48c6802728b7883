// The walk's fast path: plain lines (xdclint/plain_line.h) taken whole, in
// batches, doing what their bytes would do one by one.
#include <cstddef>
#include <cstdint>

#include "xdclint/list_walk.h"
#include "xdclint/plain_line.h"

namespace qorven {
namespace lint_walk {

namespace {

// Plain lines (xdclint/plain_line.h) are taken in batches of this many: the
// first pass finds them, hashes their names and asks for the slots of their
// lookups, which are in by the time the second pass stores and looks up
// each name.
constexpr std::size_t PLAIN_BATCH = 32;

struct PlainLine {
  std::size_t start;   // in the buffer
  std::size_t length;  // of the name, or of the comment
  bool named;
  std::uint64_t hash;
};

// Whether the plain line of `n` bytes at `line` (or the name of a noted
// line) needs no diagnostic but the duplicate check, nor anything a
// suppression does: one that starts and ends with no blank, is no
// suppression, and with -Wnot-identifier (`identifiers`), is one.
bool quietLine(const std::uint8_t* line, std::size_t n, bool identifiers) {
  if (n == 0) return true;
  if (line[0] == ' ' || line[n - 1] == ' ') return false;
  if (line[0] == '#') return !isLintSuppressionComment(line, n);
  return !identifiers || notIdentifierAt(line, n) == n;
}

// What a batch of plain lines asks of the check, read once for the batch.
struct PlainBatch {
  PlainLine lines[PLAIN_BATCH];
  std::size_t count;
  std::size_t named;  // lines that give a name
  bool duplicates;    // the duplicate check runs
  bool identifiers;   // -Wnot-identifier
  bool noted;         // noted lines are taken too: -Wdropped-text is off
};

// The length before its line end of the line at `bytes` (of `count`) that
// the fast path takes, or NOT_A_PLAIN_LINE; *nameLength is the length of
// its name (of the line, for a comment), *hash the name's hash when the
// batch checks duplicates.
std::size_t fastLineLength(const PlainBatch& batch, const std::uint8_t* bytes, std::size_t count,
                           std::size_t* nameLength, std::uint64_t* hash) {
  std::size_t room = count < API_PIECE_CAPACITY ? count : API_PIECE_CAPACITY;
  std::size_t n =
      batch.duplicates ? printableRunHashed(bytes, room, hash) : printableRun(bytes, room);
  *nameLength = n;
  if (n == room) return NOT_A_PLAIN_LINE;
  if (plainLineEndsAt(bytes, n, count)) return n;
  // A comment with a comma, and an empty name, are the walk's.
  if (!batch.noted || n == 0 || bytes[0] == '#' || bytes[n] != ',') return NOT_A_PLAIN_LINE;
  return notedLineLength(bytes, count, n);
}

// Finds, from `i`, at most PLAIN_BATCH quiet plain lines into the batch;
// returns where they end.
std::size_t findPlainLines(Check& k, std::size_t i, std::size_t end, PlainBatch& batch) {
  const std::uint8_t* b = k.window.buffer;
  batch.count = 0;
  batch.named = 0;
  for (; batch.count < PLAIN_BATCH; ++batch.count) {
    std::uint64_t hash = 0;
    std::size_t n = 0;
    std::size_t length = fastLineLength(batch, b + i, end - i, &n, &hash);
    if (length == NOT_A_PLAIN_LINE || !quietLine(b + i, n, batch.identifiers)) break;
    PlainLine& plain = batch.lines[batch.count];
    plain.start = i;
    plain.length = n;
    plain.named = n != 0 && b[i] != '#';
    plain.hash = hash;
    i += length + plainLineEndLength(b + i, length);
    if (!plain.named) continue;
    ++batch.named;
    if (batch.duplicates) nameSetPrefetchSlot(k.names, hash);
  }
  return i;
}

// A plain line's name that nameSetFindHashed did not add, as
// checkDuplicate takes it.
void plainDuplicate(Check& k, const PlainLine& plain, NameSetResult found, std::size_t record,
                    LintSpot at) {
  const std::uint8_t* name = k.window.buffer + plain.start;
  // Once no more diagnostics are shown, a duplicate is only counted.
  if (found == NAME_SET_FOUND && !showsMore(k)) {
    counts(k, LINT_DUPLICATE);
    return;
  }
  std::uint64_t start = k.window.bufferOffset + plain.start;
  k.window.lineStart = start;
  std::size_t before = k.queue.count;
  duplicateLookedUp(k, found, record, at, start);
  if (k.queue.count != before) {
    setDuplicateName(k.queue.pending[k.queue.count - 1], name, plain.length);
  }
  flushLintQueue(k.queue, k.window, true);
}

// Stores the names of the batch's lines, the first on line `firstLine`,
// and checks each for a duplicate, as takeByte would.
void takePlainNames(Check& k, PlainBatch& batch, std::uint64_t firstLine) {
  const std::uint8_t* b = k.window.buffer;
  const LintSink& sink = *k.sink;
  // Past the shown limit, with no suppression for the whole list, a
  // duplicate is a count and nothing more: most lines of a long list that
  // repeats its names.
  bool counting = !showsMore(k) && k.wholeList.armed == 0;
  for (std::size_t j = 0; j < batch.count; ++j) {
    const PlainLine& plain = batch.lines[j];
    if (!plain.named) continue;
    // Only the one who asks for it gets a name's place, and a name listed
    // before needs none: a duplicate past the shown limit is a lookup and a
    // count.
    if (sink.storedName != nullptr)
      sink.storedName(sink.context, LintSpot{firstLine + j, 1, 1}, b + plain.start, plain.length);
    if (!batch.duplicates) continue;
    std::size_t record = 0;
    NameSetResult found = NAME_SET_FOUND;
    if (!nameSetFind(k.names, b + plain.start, plain.length, plain.hash, &record)) {
      found = nameSetAdd(k.names, b + plain.start, plain.length, plain.hash,
                         LintSpot{firstLine + j, 1, 1});
    }
    if (found == NAME_SET_ADDED) continue;
    if (found == NAME_SET_FOUND && counting) {
      ++k.totals->warnings;
      continue;
    }
    plainDuplicate(k, plain, found, record, LintSpot{firstLine + j, 1, 1});
    batch.duplicates = !k.duplicatesStopped;
    counting = !showsMore(k) && k.wholeList.armed == 0;
  }
}

}  // namespace

// Takes, from `i` at the start of a line with nothing in progress, the
// quiet plain lines (quietLine). Each does what its bytes would do one by
// one: its name, if it has one, is stored and checked for a duplicate, and
// the line ends. Returns where it stopped: at the start of a line that is
// not such a one, or at `end`.
std::size_t takePlainLines(Check& k, std::size_t i, std::size_t end) {
  PlainBatch batch;
  batch.duplicates = k.options->enabled[LINT_DUPLICATE] && !k.duplicatesStopped;
  batch.identifiers = k.options->enabled[LINT_NOT_IDENTIFIER];
  batch.noted = !k.options->enabled[LINT_DROPPED_TEXT];
  bool stored = k.sink->storedName != nullptr;
  for (;;) {
    i = findPlainLines(k, i, end, batch);
    // The line numbers and the counts of lines and names are read by no one
    // while the batch is taken: they are set once for it.
    std::uint64_t firstLine = k.line;
    k.line += batch.count;
    k.totals->lines += batch.count;
    k.totals->names += batch.named;
    if (batch.named != 0 && (stored || batch.duplicates)) takePlainNames(k, batch, firstLine);
    if (batch.count != 0) k.window.lineStart = k.window.bufferOffset + i;
    if (batch.count < PLAIN_BATCH) return i;
  }
}

}  // namespace lint_walk
}  // namespace qorven
