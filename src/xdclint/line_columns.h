// The display column of a byte in a line, as gcc counts it with
// -fdiagnostics-column-unit=display and -ftabstop=8, and as Emacs'
// compilation mode moves to it: a tab to the next multiple of 8, a wide
// character two cells, any other character or a byte that is not valid
// UTF-8 one.
#ifndef QORVEN_XDCLINT_LINE_COLUMNS_H_
#define QORVEN_XDCLINT_LINE_COLUMNS_H_

#include <cstddef>
#include <cstdint>

namespace qorven {

constexpr std::uint64_t LINT_TAB_STOP = 8;

// The column, from 1, of the byte `count` bytes into `line`, of which
// `available` bytes are at hand (at least `count`); a byte inside a
// character stands in the character's column.
std::uint64_t displayColumn(const std::uint8_t* line, std::size_t count, std::size_t available);

// The length (1 to 4) of the valid UTF-8 character that starts `bytes`,
// its value in *c; 0 where none does (an overlong form, a surrogate, past
// U+10FFFF, a cut sequence).
std::size_t lineCharacterLength(const std::uint8_t* bytes, std::size_t count, std::uint32_t* c);

// The cells a terminal gives code point `c`: 2 for the East Asian wide and
// full-width ranges and the emoji, else 1.
unsigned displayCells(std::uint32_t c);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_LINE_COLUMNS_H_
