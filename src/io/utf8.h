// The one reading of UTF-8, for every layer: the paths and arguments the
// platform turns into UTF-16, and the names and text the tools show.
#ifndef QORVEN_IO_UTF8_H_
#define QORVEN_IO_UTF8_H_

#include <cstddef>
#include <cstdint>

namespace qorven {

// The length, 1 to 4, of the valid UTF-8 sequence that `bytes` starts with,
// its code point in `codePoint`; 0 where none starts there: a stray
// continuation byte, an overlong form, a surrogate (U+D800 to U+DFFF), a code
// point past U+10FFFF, or a sequence that `count` cuts.
std::size_t utf8SequenceLength(const std::uint8_t* bytes, std::size_t count,
                               std::uint32_t* codePoint);

}  // namespace qorven

#endif  // QORVEN_IO_UTF8_H_
