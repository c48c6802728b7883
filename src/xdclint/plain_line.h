// The line the rules take in one step: at the start of a piece, bytes of
// printable ASCII other than a comma, then a line feed, or a carriage return
// and a line feed, short enough that the piece is not full before its line
// feed. takeListByte does with such a line what plainLineLength promises,
// byte for byte, so the check may take it whole and judge the name by its
// edges: its first byte starts the piece (and a name, unless it is "#"),
// every other byte before the line end is a byte of that name, a carriage
// return there is dropped from the text stream (so it takes no room in the
// piece), and the line feed ends the name and the piece. No other byte of
// it is dropped, ends the list, or cuts the piece; and a carriage return
// right before a line feed is the line end of another system, which the
// check reports nowhere.
#ifndef QORVEN_XDCLINT_PLAIN_LINE_H_
#define QORVEN_XDCLINT_PLAIN_LINE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "xdc/api_list_rules.h"
#include "xdclint/name_set.h"

namespace qorven {

// The bytes of `word` that are no printable ASCII or are a comma, each as
// its high bit. Every byte is judged on its own seven low bits, so no carry
// or borrow reaches the next byte and the first set bit is exact.
inline std::uint64_t notPrintableBytes(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  constexpr std::uint64_t HIGHS = 0x8080808080808080u;
  std::uint64_t low7 = word & ~HIGHS;
  std::uint64_t below20 = ~(low7 + ONES * (0x80 - 0x20)) & HIGHS;
  std::uint64_t from7F = (low7 + ONES) & HIGHS;
  std::uint64_t comma = ~((low7 ^ (ONES * ',')) + ONES * 0x7F) & HIGHS;
  return (word & HIGHS) | below20 | from7F | comma;
}

// Whether `c` is printable ASCII but a comma: notPrintableBytes's test for
// one byte.
constexpr bool isPrintableByte(std::uint8_t c) { return c >= 0x20 && c < 0x7F && c != ','; }

// How many of the `count` bytes at `bytes` are printable ASCII but a comma,
// eight at a time while they are.
inline std::size_t printableRun(const std::uint8_t* bytes, std::size_t count) {
  std::size_t run = 0;
  for (; run + 8 <= count; run += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + run, 8);
    std::uint64_t found = notPrintableBytes(word);
    if (found == 0) continue;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The first byte in memory is the lowest of the word.
    return run + static_cast<std::size_t>(__builtin_ctzll(found)) / 8;
#else
    break;
#endif
  }
  while (run < count && isPrintableByte(bytes[run])) ++run;
  return run;
}

// What plainLineLength says of bytes that do not start a plain line: one of
// them before the line end is not plain, the line end is not among the
// `count` bytes, or the line is too long to fit its piece.
constexpr std::size_t NOT_A_PLAIN_LINE = ~static_cast<std::size_t>(0);

// Whether the `count` bytes at `bytes` have a line end at `length`: a line
// feed, or a carriage return and a line feed.
inline bool plainLineEndsAt(const std::uint8_t* bytes, std::size_t length, std::size_t count) {
  if (bytes[length] == '\n') return true;
  return bytes[length] == '\r' && length + 1 < count && bytes[length + 1] == '\n';
}

// The length, line end not counted, of the plain line at `bytes`, or
// NOT_A_PLAIN_LINE. bytes[length] is its line feed, or the carriage return
// before it: plainLineEndLength tells which.
inline std::size_t plainLineLength(const std::uint8_t* bytes, std::size_t count) {
  // The line feed must come while the piece has room for it; the carriage
  // return before it takes none.
  std::size_t room = count < API_PIECE_CAPACITY ? count : API_PIECE_CAPACITY;
  std::size_t length = printableRun(bytes, room);
  if (length == room || !plainLineEndsAt(bytes, length, count)) return NOT_A_PLAIN_LINE;
  return length;
}

// printableRun of the `room` bytes at `bytes`, and with it the nameSetHash
// of the run, from the words read to find its end.
inline std::size_t printableRunHashed(const std::uint8_t* bytes, std::size_t room,
                                      std::uint64_t* hash) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint64_t sum = NAME_SET_HASH_START;
  std::size_t length = 0;
  std::uint64_t tail = 0;
  for (;; length += 8) {
    if (length + 8 > room) {
      // Fewer than eight bytes of room: one at a time.
      std::size_t start = length;
      while (length < room && isPrintableByte(bytes[length])) {
        tail |= static_cast<std::uint64_t>(bytes[length]) << (8 * (length - start));
        ++length;
      }
      break;
    }
    std::uint64_t word;
    std::memcpy(&word, bytes + length, 8);
    std::uint64_t found = notPrintableBytes(word);
    if (found != 0) {
      // The first byte in memory is the lowest of the word: those before
      // the one found are the tail.
      unsigned at = static_cast<unsigned>(__builtin_ctzll(found)) / 8;
      tail = word & ((std::uint64_t{1} << (8 * at)) - 1);
      length += at;
      break;
    }
    sum = nameSetHashWord(sum, word);
  }
  *hash = nameSetHashEnd(sum, tail, length);
  return length;
#else
  std::size_t length = printableRun(bytes, room);
  *hash = nameSetHash(bytes, length);
  return length;
#endif
}

// plainLineLength, and with it the nameSetHash of the line's bytes before
// its end.
inline std::size_t plainLineHashed(const std::uint8_t* bytes, std::size_t count,
                                   std::uint64_t* hash) {
  std::size_t room = count < API_PIECE_CAPACITY ? count : API_PIECE_CAPACITY;
  std::size_t length = printableRunHashed(bytes, room, hash);
  if (length == room || !plainLineEndsAt(bytes, length, count)) return NOT_A_PLAIN_LINE;
  return length;
}

// A noted line: at the start of a piece, a name of `nameLength` bytes of
// printable ASCII (not "#" first), the comma that ends it, then bytes that
// are none of a carriage return, a Ctrl-Z or a line feed, and the line end,
// as for a plain line, while the piece has room. The rules end the name at
// the comma and drop the rest of the line, the note, with nothing else to
// say of it. The length of the line before its end, or NOT_A_PLAIN_LINE.
inline std::size_t notedLineLength(const std::uint8_t* bytes, std::size_t count,
                                   std::size_t nameLength) {
  std::size_t room = count < API_PIECE_CAPACITY ? count : API_PIECE_CAPACITY;
  std::size_t length = nameLength + 1;
  while (length < room && bytes[length] != LIST_CARRIAGE_RETURN && bytes[length] != '\n' &&
         bytes[length] != LIST_CTRL_Z) {
    ++length;
  }
  if (length >= room || !plainLineEndsAt(bytes, length, count)) return NOT_A_PLAIN_LINE;
  return length;
}

// The bytes of the line end of the plain line at `bytes` of `length`
// (plainLineLength): 1 for a line feed, 2 for a carriage return and one.
inline std::size_t plainLineEndLength(const std::uint8_t* bytes, std::size_t length) {
  return bytes[length] == '\r' ? 2 : 1;
}

}  // namespace qorven

#endif  // QORVEN_XDCLINT_PLAIN_LINE_H_
