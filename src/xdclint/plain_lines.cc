// The walk's fast path: plain lines (xdclint/plain_line.h) found in
// batches, which the walk takes whole, doing what their bytes would do one
// by one. Finding them reads the walk's state and writes none of it.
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
// batch checks duplicates.
std::size_t fastLineLength(const PlainLines& batch, const std::uint8_t* bytes, std::size_t count,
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

}  // namespace

// Plain lines are found in batches: this first pass finds them, hashes
// their names and asks for the slots of their lookups, which are in by the
// time the walk stores and looks up each name (checkPlainNames).
void findPlainLines(const Check& k, std::size_t i, std::size_t end, PlainLines& batch) {
  const std::uint8_t* b = k.window.buffer;
  batch.duplicates = k.options->enabled[LINT_DUPLICATE] && !k.duplicates.stopped;
  batch.identifiers = k.options->enabled[LINT_NOT_IDENTIFIER];
  batch.noted = !k.options->enabled[LINT_DROPPED_TEXT];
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
    if (batch.duplicates) nameSetPrefetchSlot(k.duplicates.names, hash);
  }
  batch.end = i;
}

}  // namespace lint_walk
}  // namespace qorven
