/*
 * Writes the JSON document straight to the output as the reader reports each part, so nothing
 * printed is revisited and a few flags decide the commas, nulls and brackets still to come. The
 * caller runs start first and finish last, with the reader's calls between them. Problems are held
 * back until finish, because the document lists them after the bags.
 */
#include "xdc/text_forms.h"
#include "xdcdump/dumps.h"

namespace qorven {

namespace {

// The keys a bag's data may fill, in the order they stand in the document;
// those the bag does not fill are null.
constexpr const char* BAG_DATA_KEYS[] = {"info", "smp", "applicationName", "apis"};
constexpr std::size_t KEY_INFO = 0;
constexpr std::size_t KEY_SMP = 1;
constexpr std::size_t KEY_APPLICATION_NAME = 2;
constexpr std::size_t KEY_APIS = 3;
constexpr std::size_t KEY_END = 4;

}  // namespace

void JsonDump::start(const char* path, const char* error) {
  std::fputs("{\"file\":", out);
  putJsonText(out, path);
  std::fputs(",\"error\":", out);
  if (error != nullptr) {
    putJsonText(out, error);
  } else {
    std::fputs("null", out);
  }
}

// Writes null for the keys before `key` that were not written, then the
// name of `key`.
void JsonDump::bagKey(std::size_t key) {
  // For a bag whose first data is SMP data, nextBagKey is 0 and key is 1: "info" is written as
  // null, "smp" gets its name, and nextBagKey becomes 2.
  for (; nextBagKey < key; ++nextBagKey) {
    std::fprintf(out, ",\"%s\":null", BAG_DATA_KEYS[nextBagKey]);
  }
  // KEY_END lies past the table, so the call from bagEnd writes the missing nulls and no name.
  if (key < KEY_END) std::fprintf(out, ",\"%s\":", BAG_DATA_KEYS[key]);
  nextBagKey = key + 1;
}

void JsonDump::header(std::uint32_t bagCount) {
  headerSeen = true;
  std::fprintf(out, ",\"bagCount\":%u", bagCount);
}

void JsonDump::bag(const InspectedBag& bag) {
  std::fputs(bagsOpen ? "," : ",\"bags\":[", out);
  bagsOpen = true;
  nextBagKey = 0;
  std::fprintf(out, "{\"index\":%u,\"offset\":%llu,\"kind\":%u,\"kindName\":", bag.index,
               static_cast<unsigned long long>(bag.offset), bag.kind);
  putJsonText(out, bag.kindName);
  std::fputs(",\"name\":", out);
  putJsonString(out, bag.name, bag.nameLength);
  std::fputs(",\"description\":", out);
  putJsonString(out, bag.description, bag.descriptionLength);
  std::fprintf(out, ",\"dataSize\":%u", bag.dataSize);
}

void JsonDump::infoBlock(const InfoBlock& block) {
  bagKey(KEY_INFO);
  std::fprintf(out, "{\"flags\":%u,\"flagNames\":[", block.flags);
  bool first = true;
  for (const InfoFlagName& flag : INFO_FLAG_NAMES) {
    if ((block.flags & flag.flag) == 0) continue;
    std::fputs(first ? "" : ",", out);
    first = false;
    putJsonText(out, flag.name);
  }
  std::fprintf(out, "],\"entryCount\":%u,\"payloadLength\":%u}", block.entryCount,
               block.payloadLength);
}

void JsonDump::smpData(const SmpData& data) {
  bagKey(KEY_SMP);
  std::fprintf(out, "{\"allApisUnfunnelled\":%u,\"entryCount\":%u,\"payloadLength\":%u}",
               data.allApisUnfunnelled, data.entryCount, data.payloadLength);
}

void JsonDump::textStart(InspectedText text) {
  if (text == TEXT_APPLICATION_NAME) {
    bagKey(KEY_APPLICATION_NAME);
  } else if (!apisOpen) {
    // The array opens only at the first API name, so a bag without one gets null for "apis", not
    // an empty array.
    bagKey(KEY_APIS);
    std::fputc('[', out);
    apisOpen = true;
  } else {
    std::fputc(',', out);
  }
  std::fputc('"', out);
}

void JsonDump::textBytes(const std::uint8_t* bytes, std::size_t count) {
  pieces.out = out;
  pieces.put(bytes, count);
}

void JsonDump::textEnd() {
  pieces.out = out;
  pieces.flush();
  std::fputc('"', out);
}

void JsonDump::bagEnd() {
  // The array has to close before the remaining keys and the bag's brace are written.
  if (apisOpen) std::fputc(']', out);
  apisOpen = false;
  bagKey(KEY_END);
  std::fputc('}', out);
}

void JsonDump::problem(std::uint64_t offset, const char* message) {
  // Past the limit only the counter grows: after 250 problems, 100 are kept and finish reports 150
  // omitted.
  if (kept.size() < JSON_KEPT_PROBLEMS) kept.push_back(KeptProblem{offset, message});
  ++problems;
}

void JsonDump::finish(bool valid) {
  if (!headerSeen) std::fputs(",\"bagCount\":null", out);
  // Closes only the array; bagEnd must already have closed the last bag's object. With no bag
  // reported, as when the file could not be opened, an empty array is written.
  std::fputs(bagsOpen ? "]" : ",\"bags\":[]", out);
  std::fputs(",\"problems\":[", out);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    std::fprintf(out, "%s{\"offset\":%llu,\"message\":", i == 0 ? "" : ",",
                 static_cast<unsigned long long>(kept[i].offset));
    putJsonText(out, kept[i].message.c_str());
    std::fputc('}', out);
  }
  std::fprintf(out, "],\"problemsOmitted\":%llu,\"valid\":%s}\n",
               static_cast<unsigned long long>(problems - kept.size()), valid ? "true" : "false");
}

}  // namespace qorven
