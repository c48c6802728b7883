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

// The cells a terminal gives code point `c`: 2 for the East Asian wide and
// full-width ranges and the emoji, else 1.
unsigned displayCells(std::uint32_t c);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_LINE_COLUMNS_H_
