/*
 * Turns a byte position in a line into a terminal column by walking the line's characters from its
 * start and adding up their cells.
 */
#include "xdclint/line_columns.h"

#include "io/utf8.h"

namespace qorven {

namespace {

struct CellRange {
  std::uint32_t first;
  std::uint32_t last;
};

// The wide ranges terminals agree on; a name rarely leaves them.
constexpr CellRange WIDE[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

}  // namespace

unsigned displayCells(std::uint32_t c) {
  for (const CellRange& range : WIDE) {
    if (c >= range.first && c <= range.last) return 2;
  }
  return 1;
}

std::uint64_t displayColumn(const std::uint8_t* line, std::size_t count, std::size_t available) {
  std::uint64_t cells = 0;
  for (std::size_t i = 0; i < count;) {
    std::uint32_t c = 0;
    // Measured against `available`, not `count`, so that a character reaching past `count` is seen
    // whole and the walk stops before it.
    std::size_t length = utf8SequenceLength(line + i, available - i, &c);
    // A byte inside a character stands in the character's column.
    if (i + length > count) break;
    if (length == 0) {
      ++cells;
      ++i;
    } else if (c == '\t') {
      // Fills up to the next stop: after 3 cells a tab adds 5, and after 8 it adds a full 8.
      cells += LINT_TAB_STOP - cells % LINT_TAB_STOP;
      ++i;
    } else {
      cells += displayCells(c);
      i += length;
    }
  }
  return cells + 1;
}

}  // namespace qorven
