// Text as both tools show it: the one reading of UTF-8, and the one JSON form
// of a byte string, so that xdcdump and xdclint give a name the same way.
//
// A JSON string holds the bytes of valid UTF-8 as themselves. A byte that is
// not part of valid UTF-8 becomes the code point U+DC00 plus its value
// (U+DC80 to U+DCFF, written \udcXX), the "surrogate escape" form: valid
// UTF-8 never encodes a surrogate, so the bytes can always be read back. A
// quote and a backslash are escaped, and bytes below 0x20 and 0x7F are
// written \u00XX.
#ifndef QORVEN_XDC_TEXT_FORMS_H_
#define QORVEN_XDC_TEXT_FORMS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qorven {

// The length, 1 to 4, of the valid UTF-8 sequence that `bytes` starts with,
// its code point in `codePoint`; 0 where none starts there: a stray
// continuation byte, an overlong form, a surrogate (U+D800 to U+DFFF), a code
// point past U+10FFFF, or a sequence that `count` cuts.
std::size_t utf8SequenceLength(const std::uint8_t* bytes, std::size_t count,
                               std::uint32_t* codePoint);

// `bytes` as one JSON string, quotes included, in the form above.
void putJsonString(std::FILE* out, const std::uint8_t* bytes, std::size_t count);
void putJsonText(std::FILE* out, const char* text);

}  // namespace qorven

#endif  // QORVEN_XDC_TEXT_FORMS_H_
