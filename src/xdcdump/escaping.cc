#include <cstring>

#include "xdcdump/dumps.h"

namespace qorven {

void putEscaped(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool json) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t c = bytes[i];
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (c >= 0x20 && c < 0x7F) {
      std::fputc(c, out);
    } else {
      std::fprintf(out, json ? "\\u%04x" : "\\x%02x", c);
    }
  }
}

void putEscapedText(std::FILE* out, const char* text, bool json) {
  putEscaped(out, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text), json);
}

void putQuoted(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool json) {
  std::fputc('"', out);
  putEscaped(out, bytes, count, json);
  std::fputc('"', out);
}

void putQuotedText(std::FILE* out, const char* text, bool json) {
  putQuoted(out, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text), json);
}

void putProblemLine(std::FILE* err, const char* path, std::uint64_t offset, const char* message) {
  std::fputs("xdcdump: ", err);
  putEscapedText(err, path, false);
  std::fprintf(err, ": offset %llu: %s\n", static_cast<unsigned long long>(offset), message);
}

}  // namespace qorven
