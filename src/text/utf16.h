// UTF-8 to UTF-16 and back, for the platform whose system calls take
// UTF-16 (Windows): its paths, its arguments and its error texts. Pure
// code, built and tested on every host; a unit is a wchar_t, which is 16
// bits there and holds the same units where it is wider.
#ifndef QORVEN_TEXT_UTF16_H_
#define QORVEN_TEXT_UTF16_H_

#include <cstddef>

namespace qorven {

// `text`, UTF-8 ended by its NUL, as UTF-16 ended by a NUL in `wide`, which
// holds `units` units. 0, or -1 with errno EILSEQ for bytes that are no
// UTF-8 (overlong forms and surrogates included) and ENAMETOOLONG for a
// text that does not fit; `wide` then holds an unfinished part.
int utf8ToUtf16(const char* text, wchar_t* wide, std::size_t units);

// `units` units of UTF-16 as UTF-8 into `out` of `size` bytes, ended by a
// NUL, cut at a whole character when it does not fit. The number of bytes
// (without the NUL), or -1 at an unpaired surrogate. A null `out` only
// counts the bytes the whole text takes.
int utf16ToUtf8(const wchar_t* wide, std::size_t units, char* out, std::size_t size);

}  // namespace qorven

#endif  // QORVEN_TEXT_UTF16_H_
