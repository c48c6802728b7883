// The line the rules take in one step: at the start of a piece, bytes of
// printable ASCII other than a comma, then a line feed, short enough that
// the piece is not full before its line feed. takeListByte does with such a
// line what plainLineLength promises, byte for byte, so the check may take
// it whole and judge the name by its edges: its first byte starts the piece
// (and a name, unless it is "#"), every other byte but the line feed is a
// byte of that name, and the line feed ends the name and the piece. No byte
// of it is dropped, ends the list, or cuts the piece.
#ifndef QORVEN_XDCLINT_PLAIN_LINE_H_
#define QORVEN_XDCLINT_PLAIN_LINE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "xdc/api_list_rules.h"

namespace qorven {

// How many of the `count` bytes at `bytes` are printable ASCII but a comma,
// eight at a time while they are.
inline std::size_t printableRun(const std::uint8_t* bytes, std::size_t count) {
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  constexpr std::uint64_t HIGHS = 0x8080808080808080u;
  std::size_t run = 0;
  for (; run + 8 <= count; run += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + run, 8);
    std::uint64_t low = (word - ONES * 0x20) & ~word;           // a byte below 0x20
    std::uint64_t high = (word + ONES * (0x7F - 0x7E)) | word;  // a byte above 0x7E
    std::uint64_t commas = word ^ (ONES * ',');
    std::uint64_t comma = (commas - ONES) & ~commas;  // a byte that is a comma
    if (((low | high | comma) & HIGHS) != 0) break;
  }
  while (run < count && bytes[run] >= 0x20 && bytes[run] < 0x7F && bytes[run] != ',') ++run;
  return run;
}

// What plainLineLength says of bytes that do not start a plain line: one of
// them before the line feed is not plain, the line feed is not among the
// `count` bytes, or the line is too long to fit its piece.
constexpr std::size_t NOT_A_PLAIN_LINE = ~static_cast<std::size_t>(0);

// The length, line feed not counted, of the plain line at `bytes`, or
// NOT_A_PLAIN_LINE.
inline std::size_t plainLineLength(const std::uint8_t* bytes, std::size_t count) {
  // The line feed must come while the piece has room for it.
  std::size_t room = count < API_PIECE_CAPACITY ? count : API_PIECE_CAPACITY;
  std::size_t length = printableRun(bytes, room);
  if (length == room || bytes[length] != '\n') return NOT_A_PLAIN_LINE;
  return length;
}

}  // namespace qorven

#endif  // QORVEN_XDCLINT_PLAIN_LINE_H_
