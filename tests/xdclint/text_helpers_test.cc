// The checker's text helpers: display widths, names quoted for a message,
// and a part of a line shown with every byte visible.
#include <gtest/gtest.h>

#include <string>

#include "xdclint/lint_text.h"

namespace qorven {
namespace {

// The cases sit on both sides of the range edges, where a wrong bound would show: 0x115F takes two
// cells and 0x1160 one, 0xD7A3 two and 0xD7A4 one. Width 0 is expected of a combining mark
// (0x0301) and of characters that draw nothing, such as 0x200B.
TEST(LintText, CharacterWidths) {
  struct Case {
    std::uint32_t codePoint;
    unsigned width;
  };
  const Case cases[] = {
      {'a', 1},    {0xE9, 1},   {0x0301, 0},   {0x200B, 0},  {0xFEFF, 0},  {0x1100, 2},
      {0x115F, 2}, {0x1160, 1}, {0x3042, 2},   {0x4E2D, 2},  {0xAC00, 2},  {0xD7A3, 2},
      {0xD7A4, 1}, {0xFF21, 2}, {0xFF61, 1},   {0x1F600, 2}, {0x20000, 2}, {0xE0100, 0},
      {0x2E7F, 1}, {0x303F, 1}, {0x10FFFF, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(lintCharacterWidth(c.codePoint), c.width) << c.codePoint;
}

// Columns count from 1, so the stops are 1, 9, 17 and 25. A tab always moves on by at least one
// column: from 8 it goes to 9, but from 9, itself a stop, it goes the full eight columns to 17.
TEST(LintText, TabStops) {
  const std::uint64_t stops[][2] = {{1, 9}, {2, 9}, {8, 9}, {9, 17}, {16, 17}, {17, 25}};
  for (const auto& stop : stops) EXPECT_EQ(lintColumnAfterTab(stop[0]), stop[1]) << stop[0];
}

// Valid UTF-8 stays as it is, while a quote and a backslash get a backslash before them. What
// could not be seen or decoded is written byte by byte: a lone lead byte, an encoded surrogate (ED
// A0 80), and the zero-width space, though that one is valid UTF-8.
TEST(LintText, QuotedNames) {
  struct Case {
    std::string bytes;
    std::string quoted;
  };
  const Case cases[] = {
      {"OpenFile", "\"OpenFile\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\x7F", "\"\\x09\\x7f\""},
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
      {"\xC3", "\"\\xc3\""},
      {"\xED\xA0\x80", "\"\\xed\\xa0\\x80\""},
      {"a\xE2\x80\x8B"
       "b",
       "\"a\\xe2\\x80\\x8bb\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    // The buffer is sized for 16 input bytes, so a new case must not be longer than that.
    char out[lintQuotedCapacity(16)];
    std::size_t length =
        quoteLintName(out, reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(std::string(out, length), c.quoted);
  }
}

TEST(LintText, ShownParts) {
  struct Case {
    const char* what;
    std::string bytes;
    // A byte index into `bytes`, counted from 0, while `caretCells` is the display cell it comes
    // out at. With "\xC3x" and caret 1, the byte before it is drawn as the four cells of "\xc3",
    // which gives 4. An index inside a character gives the cell where that character begins.
    std::size_t caret;
    bool cutStart;
    bool cutEnd;
    // Chooses escapes such as \t, \r and \x20 in place of the control pictures. Valid UTF-8 text
    // is kept in either form.
    bool ascii;
    std::string shown;
    std::size_t caretCells;
  };
  const Case cases[] = {
      {"plain", "abc", 2, false, false, false, "abc", 2},
      {"a tab to 8 cells", "\tx", 1, false, false, false, "\u2409       x", 8},
      {"a tab after text", "abc\tx", 4, false, false, false, "abc\u2409    x", 8},
      {"edge blanks", " a b ", 4, false, false, false, "\u2420a b\u2420", 4},
      {"edge blanks of a cut part are plain", " a ", 2, true, true, false, "... a ...", 5},
      {"DEL", "a\x7F", 1, false, false, false, "a\u2421", 1},
      {"a blank before a carriage return at the end", "a \r", 2, false, false, false,
       "a\u2420\u240D", 2},
      {"a blank before a carriage return inside", " a \rb", 3, false, false, false,
       "\u2420a \u240Db", 3},
      {"a carriage return and a control byte", "a\r\x01", 2, false, false, false, "a\u240D\u2401",
       2},
      {"wide characters",
       "\xE4\xB8\xAD"
       "x",
       3, false, false, false,
       "\xE4\xB8\xAD"
       "x",
       2},
      {"a combining mark", "e\xCC\x81x", 3, false, false, false, "e\xCC\x81x", 1},
      {"a byte that is not UTF-8", "\xC3x", 1, false, false, false, "\\xc3x", 4},
      {"an invisible character", "\xE2\x80\x8Bx", 3, false, false, false, "\\xe2\\x80\\x8bx", 12},
      {"the caret inside a character", "\xC3\xA9x", 1, false, false, false, "\xC3\xA9x", 0},
      {"ASCII tab", "\tx", 1, false, false, true, "\\t      x", 8},
      {"ASCII carriage return, control, DEL", "a\r\x01\x7F", 3, false, false, true,
       "a\\r\\x01\\x7f", 7},
      {"ASCII edge blank", " a", 1, false, false, true, "\\x20a", 4},
      {"ASCII keeps UTF-8 text", "\xC3\xA9 ", 0, false, false, true, "\xC3\xA9\\x20", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LintShownPart part{reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                       c.bytes.size(),
                       c.caret,
                       c.cutStart,
                       c.cutEnd,
                       c.ascii};
    char out[lintShownCapacity(16)];
    // No case expects 99, so a call that left the cell count unwritten would fail here.
    std::size_t cells = 99;
    std::size_t length = showLintPart(part, out, &cells);
    EXPECT_EQ(std::string(out, length), c.shown);
    EXPECT_EQ(cells, c.caretCells);
  }
}

// The cells before a byte of a part as showLintPart draws it, and before a
// closing "..." for its end.
TEST(LintText, ShownCells) {
  struct Case {
    std::string bytes;
    bool cutStart;
    bool cutEnd;
    bool ascii;
    // May lie past the end of the bytes, and then means the end: for the single byte "\xC3", index
    // 9 gives the 4 cells of its escape. An opening "..." counts as well, so index 2 of "ab\tc"
    // with a cut start is 3 + 2 = 5.
    std::size_t index;
    std::size_t cells;
  };
  const Case cases[] = {
      {"ab\tc", false, false, false, 2, 2},        {"ab\tc", false, false, false, 3, 8},
      {"ab\tc", false, false, false, 4, 9},        {"ab\tc", true, true, false, 2, 5},
      {"\xC3\xA9x ", false, false, false, 2, 1},   {"x ", false, false, true, 2, 5},
      {"\xE4\xB8\xAD", false, false, false, 3, 2}, {"\xC3", false, false, false, 9, 4},
  };
  for (const Case& c : cases) {
    LintShownPart part{reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                       c.bytes.size(),
                       0,
                       c.cutStart,
                       c.cutEnd,
                       c.ascii};
    char scratch[lintShownCapacity(16)];
    EXPECT_EQ(lintShownCells(part, c.index, scratch), c.cells)
        << testing::PrintToString(c.bytes) << " " << c.index;
  }
}

// The most a part can take: every byte a tab at the start of a stop.
TEST(LintText, ShownCapacityHoldsTheWidestPart) {
  // A tab at a stop is drawn as a three-byte picture and seven blanks, ten bytes out for one byte
  // in. Both cut marks are asked for too, as they add to the length.
  std::string tabs(16, '\t');
  LintShownPart part{
      reinterpret_cast<const std::uint8_t*>(tabs.data()), tabs.size(), 0, true, true, false};
  char out[lintShownCapacity(16)];
  std::size_t cells = 0;
  EXPECT_LT(showLintPart(part, out, &cells), sizeof out);
}

}  // namespace
}  // namespace qorven
