#include "text/utf16.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace qorven {

int utf8ToUtf16(const char* text, wchar_t* wide, std::size_t units) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  std::size_t count = std::strlen(text);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count;) {
    std::uint32_t code = 0;
    std::size_t length = utf8SequenceLength(bytes + i, count - i, &code);
    if (length == 0) return errno = EILSEQ, -1;
    i += length;
    if (at + (code >= 0x10000 ? 2 : 1) >= units) return errno = ENAMETOOLONG, -1;
    if (code >= 0x10000) {
      code -= 0x10000;
      wide[at++] = static_cast<wchar_t>(0xD800 + (code >> 10));
      wide[at++] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      wide[at++] = static_cast<wchar_t>(code);
    }
  }
  wide[at] = L'\0';
  return 0;
}

int utf16ToUtf8(const wchar_t* wide, std::size_t units, char* out, std::size_t size) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(wide[i]);
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units &&
        static_cast<std::uint16_t>(wide[i + 1]) >= 0xDC00 &&
        static_cast<std::uint16_t>(wide[i + 1]) < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint16_t>(wide[++i]) - 0xDC00);
    } else if (code >= 0xD800 && code < 0xE000) {
      return -1;
    }
    std::size_t length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    if (out == nullptr) {
      at += length;
      continue;
    }
    if (at + length >= size) break;
    if (length == 1) {
      out[at++] = static_cast<char>(code);
      continue;
    }
    static constexpr unsigned LEAD[] = {0, 0, 0xC0, 0xE0, 0xF0};
    out[at++] = static_cast<char>(LEAD[length] | code >> (6 * (length - 1)));
    for (std::size_t k = length - 1; k-- > 0;) {
      out[at++] = static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F));
    }
  }
  if (out != nullptr && size > 0) out[at] = '\0';
  return static_cast<int>(at);
}

}  // namespace qorven
