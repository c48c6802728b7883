#include <cstring>

#include "text/utf8.h"
#include "xdc/text_forms.h"
#include "xdcdump/dumps.h"

namespace qorven {

namespace {

void putByteEscaped(std::FILE* out, std::uint8_t c) {
  if (c == '"' || c == '\\') {
    std::fputc('\\', out);
    std::fputc(c, out);
  } else if (c >= 0x20 && c < 0x7F) {
    std::fputc(c, out);
  } else {
    std::fprintf(out, "\\x%02x", c);
  }
}

// The length of `bytes` up to a sequence that its end cuts; all of it where
// none is cut.
std::size_t uncutLength(const std::uint8_t* bytes, std::size_t count) {
  std::size_t stop = count > 3 ? count - 3 : 0;
  for (std::size_t k = count; k > stop; --k) {
    std::uint8_t c = bytes[k - 1];
    if (isUtf8Continuation(c)) continue;
    return utf8AnnouncedLength(c) > count - (k - 1) ? k - 1 : count;
  }
  return count;
}

}  // namespace

void putShown(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool utf8) {
  for (std::size_t i = 0; i < count;) {
    std::uint32_t codePoint = 0;
    std::size_t length = utf8 ? utf8SequenceLength(bytes + i, count - i, &codePoint) : 0;
    if (length > 1 && !isHiddenCodePoint(codePoint)) {
      std::fwrite(bytes + i, 1, length, out);
      i += length;
      continue;
    }
    // ASCII, and every byte of what is not shown as itself.
    std::size_t end = i + (length > 1 ? length : 1);
    for (; i < end; ++i) putByteEscaped(out, bytes[i]);
  }
}

void putShownText(std::FILE* out, const char* text, bool utf8) {
  putShown(out, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text), utf8);
}

void putShownQuoted(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool utf8) {
  std::fputc('"', out);
  putShown(out, bytes, count, utf8);
  std::fputc('"', out);
}

void putShownQuotedText(std::FILE* out, const char* text, bool utf8) {
  putShownQuoted(out, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text), utf8);
}

void putJsonPiece(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool /*utf8*/) {
  putJsonStringBody(out, bytes, count);
}

// The bytes of a sequence the last piece cut are completed one by one from
// this piece: at most three, and the sequence is put whole or, where a byte
// breaks it, put as the bytes of no sequence, which they are in the whole
// text too. The rest of the piece goes at once, but for a sequence its end
// cuts.
void TextPieces::put(const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  while (carried > 0 && i < count) {
    if (!isUtf8Continuation(bytes[i]) || carried == sizeof carry) {
      flush();
      break;
    }
    carry[carried++] = bytes[i++];
    if (carried >= utf8AnnouncedLength(carry[0])) flush();
  }
  std::size_t whole = i + uncutLength(bytes + i, count - i);
  putPiece(out, bytes + i, whole - i, utf8);
  // What a cut sequence leaves is at most three bytes, so it always fits.
  for (i = whole; i < count && carried < sizeof carry; ++i) carry[carried++] = bytes[i];
}

void TextPieces::flush() {
  putPiece(out, carry, carried, utf8);
  carried = 0;
}

void putProblemLine(std::FILE* err, const char* path, std::uint64_t offset, const char* message,
                    bool utf8) {
  std::fputs("xdcdump: ", err);
  putShownText(err, path, utf8);
  std::fprintf(err, ": offset %llu: %s\n", static_cast<unsigned long long>(offset), message);
}

}  // namespace qorven
