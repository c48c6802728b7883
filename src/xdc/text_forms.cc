#include "xdc/text_forms.h"

#include <cstring>

namespace qorven {

void putJsonStringBody(std::FILE* out, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count;) {
    std::uint32_t codePoint = 0;
    std::size_t length = utf8SequenceLength(bytes + i, count - i, &codePoint);
    std::uint8_t c = bytes[i];
    if (length == 0) {
      std::fprintf(out, "\\udc%02x", c);
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (c < 0x20 || c == 0x7F) {
      std::fprintf(out, "\\u%04x", c);
    } else {
      std::fwrite(bytes + i, 1, length, out);
    }
    i += length;
  }
}

void putJsonString(std::FILE* out, const std::uint8_t* bytes, std::size_t count) {
  std::fputc('"', out);
  putJsonStringBody(out, bytes, count);
  std::fputc('"', out);
}

void putJsonText(std::FILE* out, const char* text) {
  putJsonString(out, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

}  // namespace qorven
