#include "xdc/records.h"

#include <cstring>

namespace qorven {

namespace {

constexpr std::size_t BAG_KIND_OFFSET = 0;
constexpr std::size_t BAG_DATA_SIZE_OFFSET = 8;
constexpr std::size_t BAG_NAME_OFFSET = 12;
constexpr std::size_t BAG_DESCRIPTION_OFFSET = BAG_NAME_OFFSET + NAME_FIELD_WIDTH;

constexpr std::size_t INFO_FLAGS_OFFSET = BAG_HEADER_SIZE;
constexpr std::size_t INFO_ENTRY_COUNT_OFFSET = BAG_HEADER_SIZE + 4;
constexpr std::size_t INFO_PAYLOAD_LENGTH_OFFSET = BAG_HEADER_SIZE + 8;

constexpr std::size_t SMP_WORD1_OFFSET = 4;
constexpr std::size_t SMP_ALL_UNFUNNELLED_OFFSET = 8;
constexpr std::size_t SMP_ENTRY_COUNT_OFFSET = 12;
constexpr std::size_t SMP_PAYLOAD_LENGTH_OFFSET = 16;

template <std::size_t N>
void putMagic(std::array<std::uint8_t, N>& bytes, const char (&magic)[5]) {
  std::memcpy(bytes.data(), magic, 4);
}

void putBagHeader(std::uint8_t* bytes, std::uint32_t kind, std::uint32_t dataSize,
                  std::string_view name, std::string_view description) {
  BagHeaderBytes header{};
  putU32(header, BAG_KIND_OFFSET, kind);
  putU32(header, BAG_DATA_SIZE_OFFSET, dataSize);
  putNameField(header.data() + BAG_NAME_OFFSET, NAME_FIELD_WIDTH, name);
  putNameField(header.data() + BAG_DESCRIPTION_OFFSET, DESCRIPTION_FIELD_WIDTH, description);
  std::memcpy(bytes, header.data(), header.size());
}

template <std::size_t N>
int writeRecord(OutputFile& out, std::FILE* console, const std::array<std::uint8_t, N>& record,
                const char* message) {
  if (writeAll(out, record.data(), record.size()) == IO_OK) return 0;
  std::fputs(message, console);
  return 1;
}

}  // namespace

void putNameField(std::uint8_t* field, std::size_t width, std::string_view text) {
  std::size_t length = text.size() < width ? text.size() : width - 1;
  field[0] = static_cast<std::uint8_t>(length);
  std::memcpy(field + 1, text.data(), length);
  std::memset(field + 1 + length, 0, width - 1 - length);
}

FileHeaderBytes encodeFileHeader(std::uint32_t bagCount) {
  FileHeaderBytes bytes{};
  putMagic(bytes, "BAGF");
  putU32(bytes, 4, FILE_HEADER_WORD1);
  putU32(bytes, 8, bagCount);
  return bytes;
}

BagHeaderBytes encodeBagHeader(std::uint32_t kind, std::uint32_t dataSize, std::string_view name,
                               std::string_view description) {
  BagHeaderBytes bytes{};
  putBagHeader(bytes.data(), kind, dataSize, name, description);
  return bytes;
}

InfoBagBytes encodeInfoBag(std::uint32_t kind, std::string_view name, std::string_view description,
                           std::uint32_t dataSize, std::uint32_t flags, std::uint32_t entryCount,
                           std::uint32_t payloadLength) {
  InfoBagBytes bytes{};
  putBagHeader(bytes.data(), kind, dataSize, name, description);
  putU32(bytes, INFO_FLAGS_OFFSET, flags);
  putU32(bytes, INFO_ENTRY_COUNT_OFFSET, entryCount);
  putU32(bytes, INFO_PAYLOAD_LENGTH_OFFSET, payloadLength);
  return bytes;
}

SmpDataBytes encodeSmpData(std::uint32_t allApisUnfunnelled, std::uint32_t entryCount,
                           std::uint32_t payloadLength) {
  SmpDataBytes bytes{};
  putMagic(bytes, "SMPD");
  putU32(bytes, SMP_WORD1_OFFSET, SMP_DATA_WORD1);
  putU32(bytes, SMP_ALL_UNFUNNELLED_OFFSET, allApisUnfunnelled);
  putU32(bytes, SMP_ENTRY_COUNT_OFFSET, entryCount);
  putU32(bytes, SMP_PAYLOAD_LENGTH_OFFSET, payloadLength);
  return bytes;
}

int writeFileHeader(OutputFile& out, std::FILE* console, std::uint32_t bagCount) {
  return writeRecord(out, console, encodeFileHeader(bagCount), MSG_WRITE_ERROR);
}

int writeInfoBag(OutputFile& out, std::FILE* console, std::string_view description,
                 std::uint32_t dataSize, std::uint32_t flags, std::uint32_t entryCount,
                 std::uint32_t payloadLength) {
  return writeRecord(out, console,
                     encodeInfoBag(BAG_KIND_INFO, INFO_BAG_NAME, description, dataSize, flags,
                                   entryCount, payloadLength),
                     MSG_WRITE_ERROR);
}

int writeSmpBag(OutputFile& out, std::FILE* console, std::string_view description,
                std::uint32_t dataSize) {
  return writeRecord(out, console,
                     encodeBagHeader(BAG_KIND_SMP, dataSize, SMP_BAG_NAME, description),
                     MSG_WRITE_ERROR);
}

int writeSmpData(OutputFile& out, std::FILE* console, std::uint32_t allApisUnfunnelled,
                 std::uint32_t entryCount, std::uint32_t payloadLength) {
  return writeRecord(out, console, encodeSmpData(allApisUnfunnelled, entryCount, payloadLength),
                     MSG_WRITE_ERROR);
}

int writeApplicationBag(OutputFile& out, std::FILE* console, std::string_view applicationName) {
  // Command-line arguments are far shorter than 4 GiB, so the sizes fit.
  auto payloadLength = static_cast<std::uint32_t>(applicationName.size() + 1);
  InfoBagBytes record = encodeInfoBag(
      BAG_KIND_APPLICATION, APPLICATION_BAG_NAME, APPLICATION_BAG_DESCRIPTION,
      static_cast<std::uint32_t>(INFO_BLOCK_SIZE) + payloadLength, 0, 0, payloadLength);
  if (writeRecord(out, console, record, MSG_APP_HEADER_WRITE_ERROR) != 0) return 1;
  const std::uint8_t terminator = 0;
  if (writeAll(out, applicationName.data(), applicationName.size()) != IO_OK ||
      writeAll(out, &terminator, 1) != IO_OK) {
    std::fputs(MSG_APP_NAME_WRITE_ERROR, console);
    return 1;
  }
  return 0;
}

int writeLeadingRecords(OutputFile& out, std::FILE* console, OptionFlags flags,
                        const char* applicationName, std::uint32_t baseCount) {
  bool named = (flags & OPT_APP_NAME) != 0;
  if (writeFileHeader(out, console, baseCount + (named ? 1 : 0)) != 0) return 1;
  if (named) return writeApplicationBag(out, console, applicationName);
  return 0;
}

}  // namespace qorven
