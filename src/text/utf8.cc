#include "text/utf8.h"

namespace qorven {

namespace {

// The first byte of each sequence length, and the range its second byte
// must lie in: the narrower ranges after E0, ED, F0 and F4 are what exclude
// overlong forms, surrogates and code points past U+10FFFF.
struct Utf8Lead {
  std::uint8_t first;
  std::uint8_t last;
  std::size_t length;
  std::uint8_t secondLow;
  std::uint8_t secondHigh;
};

// clang-format off
constexpr Utf8Lead UTF8_LEADS[] = {
  {0xC2, 0xDF, 2, 0x80, 0xBF},
  {0xE0, 0xE0, 3, 0xA0, 0xBF},
  {0xE1, 0xEC, 3, 0x80, 0xBF},
  {0xED, 0xED, 3, 0x80, 0x9F},
  {0xEE, 0xEF, 3, 0x80, 0xBF},
  {0xF0, 0xF0, 4, 0x90, 0xBF},
  {0xF1, 0xF3, 4, 0x80, 0xBF},
  {0xF4, 0xF4, 4, 0x80, 0x8F},
};
// clang-format on

const Utf8Lead* findLead(std::uint8_t c) {
  for (const Utf8Lead& lead : UTF8_LEADS) {
    if (c >= lead.first && c <= lead.last) return &lead;
  }
  return nullptr;
}

}  // namespace

std::size_t utf8SequenceLength(const std::uint8_t* bytes, std::size_t count,
                               std::uint32_t* codePoint) {
  if (count == 0) return 0;
  std::uint8_t c = bytes[0];
  if (c < 0x80) {
    *codePoint = c;
    return 1;
  }
  const Utf8Lead* lead = findLead(c);
  if (lead == nullptr || count < lead->length) return 0;
  if (bytes[1] < lead->secondLow || bytes[1] > lead->secondHigh) return 0;
  std::uint32_t value = c & (0x7Fu >> lead->length);
  for (std::size_t i = 1; i < lead->length; ++i) {
    if ((bytes[i] & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (bytes[i] & 0x3Fu);
  }
  *codePoint = value;
  return lead->length;
}

}  // namespace qorven
