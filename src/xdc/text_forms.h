// Text as both tools show it: the one JSON form of a byte string, so that
// xdcdump and xdclint give a name the same way. UTF-8 is read as text/utf8.h
// reads it.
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

#include "text/utf8.h"

namespace qorven {

// Whether a character shows nothing, only a blank that looks like an ASCII
// space, or reorders the text around it (the C1 controls, format
// characters, fillers, variation selectors, Unicode's spaces): a name
// holding one would look like another name, so both tools show its bytes
// escaped, as bytes that are no UTF-8 are.
bool isHiddenCodePoint(std::uint32_t codePoint);

// `bytes` as one JSON string, quotes included, in the form above.
void putJsonString(std::FILE* out, const std::uint8_t* bytes, std::size_t count);
void putJsonText(std::FILE* out, const char* text);
// The same without the quotes, for a string written in pieces: a piece must
// not cut a UTF-8 sequence, or its bytes are taken as not part of one.
void putJsonStringBody(std::FILE* out, const std::uint8_t* bytes, std::size_t count);

}  // namespace qorven

#endif  // QORVEN_XDC_TEXT_FORMS_H_
