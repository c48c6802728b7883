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

namespace qorven {

// How many of the `count` bytes at `bytes` are printable ASCII but a comma,
// eight at a time while they are.
std::size_t printableRun(const std::uint8_t* bytes, std::size_t count);

// What plainLineLength says of bytes that do not start a plain line: one of
// them before the line feed is not plain, the line feed is not among the
// `count` bytes, or the line is too long to fit its piece.
constexpr std::size_t NOT_A_PLAIN_LINE = ~static_cast<std::size_t>(0);

// The length, line feed not counted, of the plain line at `bytes`, or
// NOT_A_PLAIN_LINE.
std::size_t plainLineLength(const std::uint8_t* bytes, std::size_t count);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_PLAIN_LINE_H_
