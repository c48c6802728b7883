// The walk's fast path: plain lines (xdclint/plain_line.h) found in
// batches, which the walk takes whole (takePlainLines), doing what their
// bytes would do one by one. Finding them reads the walk's state and writes
// none of it.
#include <cstddef>
#include <cstdint>

#include "xdclint/list_walk.h"
#include "xdclint/plain_line.h"

namespace qorven {
namespace lint_walk {

namespace {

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

// The length before its line end of the line at `bytes` (of `count`) that
// the fast path takes, or NOT_A_PLAIN_LINE; *nameLength is the length of
// its name (of the line, for a comment), *hash the name's hash when the
// batch checks `duplicates`; a noted line is taken when `noted`.
inline std::size_t fastLineLength(bool duplicates, bool noted, const std::uint8_t* bytes,
                                  std::size_t count, std::size_t* nameLength, std::uint64_t* hash) {
  std::size_t room = count < API_PIECE_CAPACITY ? count : API_PIECE_CAPACITY;
  std::size_t n = duplicates ? printableRunHashed(bytes, room, hash) : printableRun(bytes, room);
  *nameLength = n;
  if (n == room) return NOT_A_PLAIN_LINE;
  if (plainLineEndsAt(bytes, n, count)) return n;
  // A comment with a comma, and an empty name, are the walk's.
  if (!noted || n == 0 || bytes[0] == '#' || bytes[n] != ',') return NOT_A_PLAIN_LINE;
  return notedLineLength(bytes, count, n);
}

}  // namespace

// Plain lines are found in batches: this first pass finds them, hashes
// their names and asks for the slots of their lookups, which are in by the
// time the walk stores and looks up each name (checkPlainNames). What the
// check asks of the batch is read once, and the counts are kept apart from
// the batch's lines until the end, so that the scan of each line needs
// nothing read again.
void findPlainLines(const Check& k, std::size_t i, std::size_t end, PlainLines& batch) {
  const std::uint8_t* b = k.window.buffer;
  // The set's place, read once for the batch: a line stored in the batch
  // could, for all the compiler knows, be the set's size, to read again.
  const NameSet names = k.duplicates.names;
  const bool duplicates = k.options->enabled[LINT_DUPLICATE] && !k.duplicates.stopped;
  const bool identifiers = k.options->enabled[LINT_NOT_IDENTIFIER];
  const bool noted = !k.options->enabled[LINT_DROPPED_TEXT];
  std::size_t count = 0;
  std::size_t named = 0;
  for (; count < PLAIN_BATCH; ++count) {
    std::uint64_t hash = 0;
    std::size_t n = 0;
    std::size_t length = fastLineLength(duplicates, noted, b + i, end - i, &n, &hash);
    if (length == NOT_A_PLAIN_LINE || !quietLine(b + i, n, identifiers)) break;
    bool nameGiven = n != 0 && b[i] != '#';
    batch.lines[count] = PlainLine{i, n, nameGiven, hash};
    i += length + plainLineEndLength(b + i, length);
    if (!nameGiven) continue;
    ++named;
    if (duplicates) nameSetPrefetchSlot(names, hash);
  }
  batch.duplicates = duplicates;
  batch.count = count;
  batch.named = named;
  batch.end = i;
}

}  // namespace lint_walk
}  // namespace qorven
