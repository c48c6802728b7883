/*
 * Prints what the reader reports as lines of text as it arrives, and sends problems to the error
 * stream. A name takes several calls: textStart opens the quote and points the shared pieces at
 * the output, textBytes adds to it, and textEnd closes the line, so they must come in that order.
 */
#include "xdcdump/dumps.h"

namespace qorven {

void TextDump::header(std::uint32_t bagCount) {
  std::fprintf(out, "header: bagCount %u\n", bagCount);
}

void TextDump::bag(const InspectedBag& bag) {
  std::fprintf(out, "bag %u at offset %llu: kind %u (%s), name ", bag.index,
               static_cast<unsigned long long>(bag.offset), bag.kind, bag.kindName);
  putShownQuoted(out, bag.name, bag.nameLength, utf8);
  std::fputs(", description ", out);
  putShownQuoted(out, bag.description, bag.descriptionLength, utf8);
  std::fprintf(out, ", dataSize %u\n", bag.dataSize);
}

void TextDump::infoBlock(const InfoBlock& block) {
  std::fprintf(out, "  info block: flags 0x%x (", block.flags);
  bool first = true;
  for (const InfoFlagName& flag : INFO_FLAG_NAMES) {
    if ((block.flags & flag.flag) == 0) continue;
    std::fprintf(out, "%s%s", first ? "" : ", ", flag.name);
    first = false;
  }
  // When first is still true, no named flag was set; a bit without a name shows only in the
  // hexadecimal value.
  std::fprintf(out, "%s), entryCount %u, payloadLength %u\n", first ? "none" : "", block.entryCount,
               block.payloadLength);
}

void TextDump::smpData(const SmpData& data) {
  std::fprintf(out, "  SMP data: allApisUnfunnelled %u, entryCount %u, payloadLength %u\n",
               data.allApisUnfunnelled, data.entryCount, data.payloadLength);
}

void TextDump::textStart(InspectedText text) {
  pieces.out = out;
  pieces.utf8 = utf8;
  std::fputs(text == TEXT_APPLICATION_NAME ? "  application name: \"" : "  api: \"", out);
}

void TextDump::textBytes(const std::uint8_t* bytes, std::size_t count) { pieces.put(bytes, count); }

void TextDump::textEnd() {
  // Bytes of a cut UTF-8 sequence may still be waiting and belong before the closing quote.
  pieces.flush();
  std::fputs("\"\n", out);
}

void TextDump::problem(std::uint64_t offset, const char* message) {
  putProblemLine(err, path, offset, message, utf8);
  ++problems;
}

}  // namespace qorven
