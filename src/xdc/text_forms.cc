#include "xdc/text_forms.h"

#include <cstring>

namespace qorven {

namespace {

struct CodePointRange {
  std::uint32_t first;
  std::uint32_t last;
};

// Characters that show nothing, or only a blank that looks like an ASCII
// space, or that reorder the text around them: a name holding one would
// look like another name, so their bytes are escaped as if they were no
// UTF-8. The C1 controls come first; the rest are the format characters,
// fillers, variation selectors and spaces of Unicode.
constexpr CodePointRange HIDDEN_CODE_POINTS[] = {
    {0x80, 0xA0},     {0xAD, 0xAD},     {0x34F, 0x34F},     {0x61C, 0x61C},     {0x115F, 0x1160},
    {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

}  // namespace

bool isHiddenCodePoint(std::uint32_t codePoint) {
  for (const CodePointRange& range : HIDDEN_CODE_POINTS) {
    if (codePoint >= range.first && codePoint <= range.last) return true;
  }
  return false;
}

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
