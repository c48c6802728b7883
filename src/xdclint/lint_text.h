// The checker's text helpers, pure functions of the bytes they are given:
// display widths and columns as compilers count them, names quoted for a
// message, and a line shown so that every byte of it is visible. UTF-8 is
// read by the one reading every layer uses (text/utf8.h).
#ifndef QORVEN_XDCLINT_LINT_TEXT_H_
#define QORVEN_XDCLINT_LINT_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "xdclint/lint_vocabulary.h"

namespace qorven {

// The cells a terminal gives the character `codePoint`: 2 for East Asian
// wide and fullwidth characters, 0 for combining marks and zero-width
// characters, 1 for the rest.
unsigned lintCharacterWidth(std::uint32_t codePoint);

// The column after a tab that stands at `column` (from 1): the next
// multiple of 8, plus 1.
constexpr std::uint64_t lintColumnAfterTab(std::uint64_t column) {
  return (column - 1) / 8 * 8 + 8 + 1;
}

// Writes `bytes` between double quotes into `out` (at most
// lintQuotedCapacity(count) bytes, NUL included) so that a terminal shows
// every byte unambiguously: printable ASCII and valid UTF-8 as they are, a
// quote and a backslash escaped, control characters, invisible characters
// and bytes that are not valid UTF-8 as \xNN. Returns the length.
std::size_t quoteLintName(char* out, const std::uint8_t* bytes, std::size_t count);
constexpr std::size_t lintQuotedCapacity(std::size_t count) { return 4 * count + 3; }

// The character that `bytes` (of `count`, at least 1) starts with as a
// report form writes a file name or a message: `length` bytes, and whether
// it is a control character to be written escaped, so that no byte of a name
// moves the cursor, rings, ends the line or starts a terminal's escape
// sequence. Control characters are C0, DEL and the C1 controls (U+0080 to
// U+009F, two bytes each), and any byte that is not valid UTF-8, one a unit,
// which a terminal set to 8 bits could take for a C1 control.
struct LintTextUnit {
  std::size_t length;
  bool control;
};
LintTextUnit lintTextUnit(const std::uint8_t* bytes, std::size_t count);

// A part of a line to show, and the byte the caret points at.
struct LintShownPart {
  const std::uint8_t* bytes;
  std::size_t count;
  std::size_t caret;   // index into bytes
  bool cutStart;       // the line goes on before bytes: "..." stands first
  bool cutEnd;         // ... and after them: "..." stands last
  bool asciiPictures;  // ASCII stand-ins for the pictures
};

// The bytes out of showLintPart may take for `count` shown bytes, NUL
// included: a tab takes its picture and up to 7 blanks.
constexpr std::size_t lintShownCapacity(std::size_t count) { return 10 * count + 8; }

// Writes the part into `out` as a terminal can show it, each byte visible,
// and returns its length; *caretCells is the display cells before the
// caret. A tab is shown as its picture followed by blanks up to the next
// multiple of 8 cells; a blank at either edge of the line, a carriage return
// and every other control byte as its picture (U+2400 on: a blank U+2420,
// DEL U+2421), one cell; invisible characters and bytes that are not valid
// UTF-8 as \xNN. With asciiPictures the pictures are \t, \r, \x20 for an
// edge blank and \xNN for other control bytes.
std::size_t showLintPart(const LintShownPart& part, char* out, std::size_t* caretCells);

// The display cells showLintPart gives the part before its byte `index`
// ("..." at a cut start included), or before a closing "..." for an index at
// or past its end; `scratch` takes the drawing (lintShownCapacity(count)).
std::size_t lintShownCells(const LintShownPart& part, std::size_t index, char* scratch);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_LINT_TEXT_H_
