#include "xdc/records.h"

#include <cstring>

namespace qorven {

namespace {

template <std::size_t N>
void putMagic(std::array<std::uint8_t, N>& bytes, std::size_t offset, const char (&magic)[5]) {
  // The array of five is four letters and the terminating zero; only the letters are copied, since
  // the next field starts right behind them.
  std::memcpy(bytes.data() + offset, magic, 4);
}

// Copies a whole encoded record into a larger one at `offset`.
template <std::size_t N, std::size_t M>
void putRecord(std::array<std::uint8_t, N>& bytes, std::size_t offset,
               const std::array<std::uint8_t, M>& record) {
  static_assert(M <= N);
  assert(offset + M <= N);
  std::memcpy(bytes.data() + offset, record.data(), M);
}

}  // namespace

const BagKind* findBagKind(std::uint32_t kind) {
  for (const BagKind& entry : BAG_KINDS) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

void putNameField(std::uint8_t* field, std::size_t width, std::string_view text) {
  // One byte of the field goes to the length, so with width 16 a 15-character text is kept whole
  // and a 16-character one is cut to 15. The width must be at least 1, or width - 1 wraps around.
  std::size_t length = text.size() < width ? text.size() : width - 1;
  field[0] = static_cast<std::uint8_t>(length);
  std::memcpy(field + 1, text.data(), length);
  std::memset(field + 1 + length, 0, width - 1 - length);
}

FileHeaderBytes encodeFileHeader(std::uint32_t bagCount) {
  // The empty braces zero the array, which is what fills the padding that no line below sets.
  FileHeaderBytes bytes{};
  putMagic(bytes, FILE_HEADER_MAGIC_OFFSET, FILE_HEADER_MAGIC);
  putU32(bytes, FILE_HEADER_WORD1_OFFSET, FILE_HEADER_WORD1);
  putU32(bytes, FILE_HEADER_BAG_COUNT_OFFSET, bagCount);
  return bytes;
}

BagHeaderBytes encodeBagHeader(std::uint32_t kind, std::uint32_t dataSize, std::string_view name,
                               std::string_view description) {
  BagHeaderBytes bytes{};
  putU32(bytes, BAG_KIND_OFFSET, kind);
  putU32(bytes, BAG_DATA_SIZE_OFFSET, dataSize);
  putNameField(bytes.data() + BAG_NAME_OFFSET, NAME_FIELD_WIDTH, name);
  putNameField(bytes.data() + BAG_DESCRIPTION_OFFSET, DESCRIPTION_FIELD_WIDTH, description);
  return bytes;
}

InfoBagBytes encodeInfoBag(std::uint32_t kind, std::string_view description,
                           const InfoBlock& block) {
  const BagKind* entry = findBagKind(kind);
  InfoBagBytes bytes{};
  // dataSize counts the 16-byte block as well as the payload: a payload of 10 bytes gives 26.
  putRecord(bytes, 0,
            encodeBagHeader(kind, static_cast<std::uint32_t>(INFO_BLOCK_SIZE) + block.payloadLength,
                            entry != nullptr ? entry->name : "", description));
  // The INFO offsets count from the start of the block, so the header size is added: the flags
  // land at byte 80 of the bag.
  putU32(bytes, BAG_HEADER_SIZE + INFO_FLAGS_OFFSET, block.flags);
  putU32(bytes, BAG_HEADER_SIZE + INFO_ENTRY_COUNT_OFFSET, block.entryCount);
  putU32(bytes, BAG_HEADER_SIZE + INFO_PAYLOAD_LENGTH_OFFSET, block.payloadLength);
  return bytes;
}

SmpDataBytes encodeSmpData(const SmpData& data) {
  SmpDataBytes bytes{};
  putMagic(bytes, SMP_MAGIC_OFFSET, SMP_DATA_MAGIC);
  putU32(bytes, SMP_WORD1_OFFSET, SMP_DATA_WORD1);
  putU32(bytes, SMP_ALL_UNFUNNELLED_OFFSET, data.allApisUnfunnelled);
  putU32(bytes, SMP_ENTRY_COUNT_OFFSET, data.entryCount);
  putU32(bytes, SMP_PAYLOAD_LENGTH_OFFSET, data.payloadLength);
  return bytes;
}

SmpBagBytes encodeSmpBag(std::string_view description, const SmpData& data) {
  SmpBagBytes bytes{};
  putRecord(
      bytes, 0,
      encodeBagHeader(BAG_KIND_SMP, static_cast<std::uint32_t>(SMP_DATA_SIZE) + data.payloadLength,
                      SMP_BAG_NAME, description));
  putRecord(bytes, BAG_HEADER_SIZE, encodeSmpData(data));
  return bytes;
}

// Takes no length, so the caller must have at least 12 readable bytes at `block`.
InfoBlock decodeInfoBlock(const std::uint8_t* block) {
  return InfoBlock{getU32(block, INFO_FLAGS_OFFSET), getU32(block, INFO_ENTRY_COUNT_OFFSET),
                   getU32(block, INFO_PAYLOAD_LENGTH_OFFSET)};
}

// Reads up to byte 19 of the block; the magic and word1 are skipped, not compared.
SmpData decodeSmpData(const std::uint8_t* block) {
  return SmpData{getU32(block, SMP_ALL_UNFUNNELLED_OFFSET), getU32(block, SMP_ENTRY_COUNT_OFFSET),
                 getU32(block, SMP_PAYLOAD_LENGTH_OFFSET)};
}

}  // namespace qorven
