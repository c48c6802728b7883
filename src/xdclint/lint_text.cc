#include "xdclint/lint_text.h"

#include <cstring>

#include "text/utf8.h"
#include "xdc/text_forms.h"

namespace qorven {

namespace {

struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;
};

// Wide and fullwidth: the blocks of East Asian scripts and the emoji that
// terminals give two cells.
// clang-format off
const CodeRange WIDE[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0},
    {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},
    {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5},
    {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728},
    {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
    {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
    {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining marks and zero-width characters: no cell of their own.
const CodeRange ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0816, 0x082D}, {0x0900, 0x0902}, {0x093A, 0x093A},
    {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};
// clang-format on

template <std::size_t N>
bool inRanges(const CodeRange (&ranges)[N], std::uint32_t codePoint) {
  std::size_t low = 0;
  std::size_t high = N;
  while (low < high) {
    std::size_t mid = (low + high) / 2;
    if (codePoint < ranges[mid].first) {
      high = mid;
    } else if (codePoint > ranges[mid].last) {
      low = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

std::size_t putHex(char* out, std::uint8_t c) {
  static const char DIGITS[] = "0123456789abcdef";
  out[0] = '\\';
  out[1] = 'x';
  out[2] = DIGITS[c >> 4];
  out[3] = DIGITS[c & 15];
  return 4;
}

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t'; }

// A control byte, or an edge blank, as its picture; the cells it takes.
std::size_t putPicture(char* out, std::uint8_t c, bool ascii, std::size_t* cells) {
  if (!ascii) {
    // U+2400 and on: the control pictures; U+2420 shows a blank, U+2421 DEL.
    unsigned picture = c == ' ' ? 0x20u : c == 0x7F ? 0x21u : c;
    out[0] = static_cast<char>(0xE2);
    out[1] = static_cast<char>(0x90);
    out[2] = static_cast<char>(0x80 + picture);
    *cells = 1;
    return 3;
  }
  if (c == '\t' || c == '\r') {
    out[0] = '\\';
    out[1] = c == '\t' ? 't' : 'r';
    *cells = 2;
    return 2;
  }
  *cells = 4;
  return putHex(out, c);
}

// Where the shown text of one character goes, and how far the cells run.
struct ShownText {
  char* out;
  std::size_t at;
  std::size_t cells;
};

void showPicture(ShownText& shown, std::uint8_t c, bool ascii) {
  std::size_t cells = 0;
  shown.at += putPicture(shown.out + shown.at, c, ascii, &cells);
  shown.cells += cells;
  if (c != '\t') return;
  // The tab's blanks, up to the next multiple of 8 cells.
  while (shown.cells % 8 != 0) {
    shown.out[shown.at++] = ' ';
    ++shown.cells;
  }
}

// Shows the character of `length` bytes (0: a byte that is not UTF-8) at
// `bytes`; returns the bytes it took.
std::size_t showCharacter(ShownText& shown, const std::uint8_t* bytes, std::size_t length,
                          std::uint32_t codePoint) {
  if (length == 0 || isHiddenCodePoint(codePoint)) {
    std::size_t count = length == 0 ? 1 : length;
    for (std::size_t j = 0; j < count; ++j) shown.at += putHex(shown.out + shown.at, bytes[j]);
    shown.cells += 4 * count;
    return count;
  }
  std::memcpy(shown.out + shown.at, bytes, length);
  shown.at += length;
  shown.cells += lintCharacterWidth(codePoint);
  return length;
}

}  // namespace

unsigned lintCharacterWidth(std::uint32_t codePoint) {
  if (codePoint < 0x300) return 1;
  if (inRanges(ZERO_WIDTH, codePoint)) return 0;
  return inRanges(WIDE, codePoint) ? 2 : 1;
}

LintTextUnit lintTextUnit(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t codePoint = 0;
  std::size_t length = utf8SequenceLength(bytes, count, &codePoint);
  if (length == 0) return {1, true};
  return {length, codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)};
}

std::size_t quoteLintName(char* out, const std::uint8_t* bytes, std::size_t count) {
  std::size_t at = 0;
  out[at++] = '"';
  for (std::size_t i = 0; i < count;) {
    std::uint32_t codePoint = 0;
    std::size_t length = utf8SequenceLength(bytes + i, count - i, &codePoint);
    if (length == 0 || codePoint < 0x20 || codePoint == 0x7F || isHiddenCodePoint(codePoint)) {
      std::size_t escaped = length == 0 ? 1 : length;
      for (std::size_t j = 0; j < escaped; ++j) at += putHex(out + at, bytes[i + j]);
      i += escaped;
      continue;
    }
    if (codePoint == '"' || codePoint == '\\') out[at++] = '\\';
    std::memcpy(out + at, bytes + i, length);
    at += length;
    i += length;
  }
  out[at++] = '"';
  out[at] = '\0';
  return at;
}

namespace {

// showLintPart's drawing, and in *markCells the cells before the byte
// `mark`, or, for a mark at or past the part's end, before the "..." that
// may close it.
std::size_t drawPart(const LintShownPart& part, char* out, std::size_t mark,
                     std::size_t* markCells) {
  const std::uint8_t* b = part.bytes;
  std::size_t n = part.count;
  // Blanks at the edges of the line (not of a cut part) are shown, so that
  // one that is part of a name is seen.
  std::size_t leadEnd = 0;
  if (!part.cutStart) {
    while (leadEnd < n && isBlank(b[leadEnd])) ++leadEnd;
  }
  std::size_t trailStart = n;
  if (!part.cutEnd) {
    while (trailStart > leadEnd && (isBlank(b[trailStart - 1]) || b[trailStart - 1] == '\r')) {
      --trailStart;
    }
  }
  ShownText shown{out, 0, 0};
  *markCells = 0;
  if (part.cutStart) {
    std::memcpy(out, "...", 3);
    shown.at = 3;
    shown.cells = 3;
  }
  for (std::size_t i = 0; i < n;) {
    std::uint32_t codePoint = 0;
    std::size_t length = utf8SequenceLength(b + i, n - i, &codePoint);
    if (mark >= i && mark < i + (length == 0 ? 1 : length)) *markCells = shown.cells;
    std::uint8_t c = b[i];
    bool edgeBlank = c == ' ' && (i < leadEnd || i >= trailStart);
    if (length == 1 && (edgeBlank || c < 0x20 || c == 0x7F)) {
      showPicture(shown, c, part.asciiPictures);
      ++i;
    } else {
      i += showCharacter(shown, b + i, length, codePoint);
    }
  }
  if (mark >= n) *markCells = shown.cells;
  if (part.cutEnd) {
    std::memcpy(out + shown.at, "...", 3);
    shown.at += 3;
  }
  out[shown.at] = '\0';
  return shown.at;
}

}  // namespace

std::size_t showLintPart(const LintShownPart& part, char* out, std::size_t* caretCells) {
  std::size_t length = drawPart(part, out, part.caret, caretCells);
  // A caret past the bytes stands at the start, as it always has.
  if (part.caret >= part.count) *caretCells = 0;
  return length;
}

std::size_t lintShownCells(const LintShownPart& part, std::size_t index, char* scratch) {
  std::size_t cells = 0;
  drawPart(part, scratch, index, &cells);
  return cells;
}

}  // namespace qorven
