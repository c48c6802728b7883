// The one reading of UTF-8, for every layer: the paths and arguments the
// platform turns into UTF-16, and the names and text the tools show.
#ifndef QORVEN_TEXT_UTF8_H_
#define QORVEN_TEXT_UTF8_H_

#include <cstddef>
#include <cstdint>

namespace qorven {

// The length, 1 to 4, of the valid UTF-8 sequence that `bytes` starts with,
// its code point in `codePoint`; 0 where none starts there: a stray
// continuation byte, an overlong form, a surrogate (U+D800 to U+DFFF), a code
// point past U+10FFFF, or a sequence that `count` cuts.
std::size_t utf8SequenceLength(const std::uint8_t* bytes, std::size_t count,
                               std::uint32_t* codePoint);

// Whether `c` continues a sequence (its high bits are 10).
inline bool isUtf8Continuation(std::uint8_t c) { return (c & 0xC0) == 0x80; }

// The bytes of the sequence that `first` announces by its high bits, 2 to
// 4; 1 for a byte that announces none (ASCII, a continuation, F8 and up).
// For a reader that gets a sequence in pieces and must know when it is
// whole; utf8SequenceLength judges whether it is valid.
inline std::size_t utf8AnnouncedLength(std::uint8_t first) {
  if (first < 0xC0 || first >= 0xF8) return 1;
  return first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
}

}  // namespace qorven

#endif  // QORVEN_TEXT_UTF8_H_
