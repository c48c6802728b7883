// The XDC data file format: every record's layout, its encoder, and the
// decoding helpers the reader uses, so the layout is stated once for both
// directions. Nothing here reads or writes a file: xdc/record_writers.h puts
// the records on an output.
//
// Every integer is a 32-bit unsigned value stored least significant byte
// first; text is 8-bit characters. A file is a FileHeader followed by
// `bagCount` bags back to back with no alignment gaps. A bag is an 80-byte
// BagHeader followed by `dataSize` bytes of bag data.
//
// FileHeader, 32 bytes
//   0   4  magic      "BAGF"
//   4   4  word1      always 2
//   8   4  bagCount   number of bags that follow
//   12 20  zero
//
// BagHeader, 80 bytes, the head of every bag
//   0   4  kind        BAG_KIND_SMP, BAG_KIND_INFO or BAG_KIND_APPLICATION
//   4   4  zero
//   8   4  dataSize    bag bytes that follow these 80
//   12 16  name        NameField of width 16
//   28 32  description NameField of width 32
//   60 20  zero
//
// NameField of width W
//   0   1  length L of the text, at most W-1
//   1   L  the text, without a terminating zero
//   1+L    zero up to the end of the field
//
// InfoBlock, 16 bytes, the first data of a module-info or application bag
//   0   4  flags          INFO_* flags
//   4   4  entryCount     names in the bag's ApiList; 0 for a bag without one
//   8   4  payloadLength  payload bytes that follow the block
//   12  4  zero
// An InfoBag is a BagHeader and an InfoBlock, 96 bytes, whose dataSize is
// always 16 + payloadLength.
//
// SmpData, 32 bytes, the first data of the SMP bag
//   0   4  magic               "SMPD"
//   4   4  word1               always 1
//   8   4  allApisUnfunnelled  1: no API is funnelled; 0: the listed APIs are not
//   12  4  entryCount          names in the ApiList that follows
//   16  4  payloadLength       list bytes that follow the block
//   20 12  zero
// An SmpBag is a BagHeader and an SmpData, 112 bytes, whose dataSize is
// always 32 + payloadLength.
//
// ApiList payload: each name followed by one zero byte, then one more zero
// byte; an empty list is that single zero byte. The application bag's
// payload is the name, whole however long, and one zero byte.
//
// Bags appear in this order: the application bag when an application is
// named, the module-info bag when the mode has one, then the SMP bag.
#ifndef QORVEN_XDC_RECORDS_H_
#define QORVEN_XDC_RECORDS_H_

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qorven {

constexpr std::size_t NAME_FIELD_WIDTH = 16;
constexpr std::size_t DESCRIPTION_FIELD_WIDTH = 32;
// A NameField's text follows its one length byte.
constexpr std::size_t NAME_FIELD_TEXT_OFFSET = 1;

// Field offsets, each from the start of its own record.
constexpr std::size_t FILE_HEADER_MAGIC_OFFSET = 0;
constexpr std::size_t FILE_HEADER_WORD1_OFFSET = 4;
constexpr std::size_t FILE_HEADER_BAG_COUNT_OFFSET = 8;
constexpr std::size_t FILE_HEADER_PADDING_OFFSET = 12;
constexpr std::size_t FILE_HEADER_PADDING_SIZE = 20;
constexpr std::size_t FILE_HEADER_SIZE = 4 + 4 + 4 + FILE_HEADER_PADDING_SIZE;

constexpr std::size_t BAG_KIND_OFFSET = 0;
constexpr std::size_t BAG_PADDING_OFFSET = 4;
constexpr std::size_t BAG_PADDING_SIZE = 4;
constexpr std::size_t BAG_DATA_SIZE_OFFSET = 8;
constexpr std::size_t BAG_NAME_OFFSET = 12;
constexpr std::size_t BAG_DESCRIPTION_OFFSET = BAG_NAME_OFFSET + NAME_FIELD_WIDTH;
constexpr std::size_t BAG_TAIL_OFFSET = BAG_DESCRIPTION_OFFSET + DESCRIPTION_FIELD_WIDTH;
constexpr std::size_t BAG_TAIL_SIZE = 20;
constexpr std::size_t BAG_HEADER_SIZE =
    4 + BAG_PADDING_SIZE + 4 + NAME_FIELD_WIDTH + DESCRIPTION_FIELD_WIDTH + BAG_TAIL_SIZE;

constexpr std::size_t INFO_FLAGS_OFFSET = 0;
constexpr std::size_t INFO_ENTRY_COUNT_OFFSET = 4;
constexpr std::size_t INFO_PAYLOAD_LENGTH_OFFSET = 8;
constexpr std::size_t INFO_PADDING_OFFSET = 12;
constexpr std::size_t INFO_PADDING_SIZE = 4;
constexpr std::size_t INFO_BLOCK_SIZE = 4 + 4 + 4 + INFO_PADDING_SIZE;
constexpr std::size_t INFO_BAG_SIZE = BAG_HEADER_SIZE + INFO_BLOCK_SIZE;

constexpr std::size_t SMP_MAGIC_OFFSET = 0;
constexpr std::size_t SMP_WORD1_OFFSET = 4;
constexpr std::size_t SMP_ALL_UNFUNNELLED_OFFSET = 8;
constexpr std::size_t SMP_ENTRY_COUNT_OFFSET = 12;
constexpr std::size_t SMP_PAYLOAD_LENGTH_OFFSET = 16;
constexpr std::size_t SMP_PADDING_OFFSET = 20;
constexpr std::size_t SMP_PADDING_SIZE = 12;
constexpr std::size_t SMP_DATA_SIZE = 4 + 4 + 4 + 4 + 4 + SMP_PADDING_SIZE;
constexpr std::size_t SMP_BAG_SIZE = BAG_HEADER_SIZE + SMP_DATA_SIZE;

static_assert(FILE_HEADER_SIZE == 32);
static_assert(BAG_HEADER_SIZE == 80);
static_assert(BAG_TAIL_OFFSET + BAG_TAIL_SIZE == BAG_HEADER_SIZE);
static_assert(INFO_BLOCK_SIZE == 16);
static_assert(INFO_BAG_SIZE == 96);
static_assert(SMP_DATA_SIZE == 32);
static_assert(SMP_PADDING_OFFSET + SMP_PADDING_SIZE == SMP_DATA_SIZE);

constexpr const char FILE_HEADER_MAGIC[] = "BAGF";
constexpr std::uint32_t FILE_HEADER_WORD1 = 2;
constexpr const char SMP_DATA_MAGIC[] = "SMPD";
constexpr std::uint32_t SMP_DATA_WORD1 = 1;
// Either magic fills a 4-byte field, without the text's terminating zero.
constexpr std::size_t MAGIC_SIZE = sizeof FILE_HEADER_MAGIC - 1;
static_assert(sizeof SMP_DATA_MAGIC - 1 == MAGIC_SIZE);
// The zero byte that ends an ApiList payload and the application name.
constexpr std::size_t PAYLOAD_END_SIZE = 1;

constexpr std::uint32_t BAG_KIND_SMP = 1;
constexpr std::uint32_t BAG_KIND_INFO = 2;
constexpr std::uint32_t BAG_KIND_APPLICATION = 4;

constexpr std::uint32_t INFO_MT_SAFE = 1;
constexpr std::uint32_t INFO_PREEMPTIBLE = 2;
constexpr std::uint32_t INFO_FUNNEL_LISTED = 4;
constexpr std::uint32_t INFO_MT_UNSAFE = 8;
constexpr std::uint32_t INFO_KNOWN_FLAGS =
    INFO_MT_SAFE | INFO_PREEMPTIBLE | INFO_FUNNEL_LISTED | INFO_MT_UNSAFE;

constexpr const char* INFO_BAG_NAME = "QEV_Bag";
constexpr const char* SMP_BAG_NAME = "SMP_Bag";
constexpr const char* APPLICATION_BAG_NAME = "QEV Application";

constexpr const char* INFO_DESCRIPTION_MT_SAFE = "MT Safe OZT";
constexpr const char* INFO_DESCRIPTION_MODULE_INFO = "QEV OZT Info";
constexpr const char* INFO_DESCRIPTION_FUNNELLED = "APIs to be funnelled";
constexpr const char* SMP_DESCRIPTION_ALL = "MT Safe OZT";
constexpr const char* SMP_DESCRIPTION_LIST = "APIs not to be funnelled";
constexpr const char* APPLICATION_BAG_DESCRIPTION = "Application name";

// The block that opens a bag's data.
enum BagBlock { BAG_BLOCK_INFO, BAG_BLOCK_SMP };

constexpr std::size_t bagBlockSize(BagBlock block) {
  return block == BAG_BLOCK_SMP ? SMP_DATA_SIZE : INFO_BLOCK_SIZE;
}

// What follows that block when the bag's data goes on past it: an ApiList,
// or the application name (a bag that carries the name has no flags and no
// entries in its InfoBlock).
enum BagPayload { BAG_PAYLOAD_API_LIST, BAG_PAYLOAD_APPLICATION_NAME };

// What each kind of bag is called, how its data is laid out, and the texts
// it may carry.
constexpr std::size_t BAG_DESCRIPTIONS_MAX = 3;

struct BagKind {
  std::uint32_t kind;
  const char* kindName;
  const char* article;  // "a" or "an", to go before the kind's name
  const char* name;
  BagBlock block;
  BagPayload payload;
  std::size_t descriptionCount;
  const char* descriptions[BAG_DESCRIPTIONS_MAX];
};

constexpr BagKind BAG_KINDS[] = {
    {BAG_KIND_SMP,
     "SMP",
     "an",
     SMP_BAG_NAME,
     BAG_BLOCK_SMP,
     BAG_PAYLOAD_API_LIST,
     2,
     {SMP_DESCRIPTION_ALL, SMP_DESCRIPTION_LIST}},
    {BAG_KIND_INFO,
     "module info",
     "a",
     INFO_BAG_NAME,
     BAG_BLOCK_INFO,
     BAG_PAYLOAD_API_LIST,
     3,
     {INFO_DESCRIPTION_MT_SAFE, INFO_DESCRIPTION_MODULE_INFO, INFO_DESCRIPTION_FUNNELLED}},
    {BAG_KIND_APPLICATION,
     "application",
     "an",
     APPLICATION_BAG_NAME,
     BAG_BLOCK_INFO,
     BAG_PAYLOAD_APPLICATION_NAME,
     1,
     {APPLICATION_BAG_DESCRIPTION}},
};

constexpr bool descriptionsCounted() {
  for (const BagKind& kind : BAG_KINDS) {
    if (kind.descriptionCount == 0 || kind.descriptionCount > BAG_DESCRIPTIONS_MAX) return false;
    for (std::size_t i = 0; i < kind.descriptionCount; ++i) {
      if (kind.descriptions[i] == nullptr) return false;
    }
  }
  return true;
}
static_assert(descriptionsCounted(), "each bag kind counts the descriptions it holds");

// The entry of `kind`, or null for a kind the format does not know.
const BagKind* findBagKind(std::uint32_t kind);

// The names and flag bits of an InfoBlock, in the order they are shown.
struct InfoFlagName {
  std::uint32_t flag;
  const char* name;
};

constexpr InfoFlagName INFO_FLAG_NAMES[] = {
    {INFO_MT_SAFE, "MT safe"},
    {INFO_PREEMPTIBLE, "preemptible"},
    {INFO_FUNNEL_LISTED, "funnel listed"},
    {INFO_MT_UNSAFE, "MT unsafe"},
};

// The numbers of an InfoBlock; its bag's dataSize follows from them.
struct InfoBlock {
  std::uint32_t flags = 0;
  std::uint32_t entryCount = 0;
  std::uint32_t payloadLength = 0;
};

// The numbers of an SmpData; its bag's dataSize follows from them.
struct SmpData {
  std::uint32_t allApisUnfunnelled = 0;
  std::uint32_t entryCount = 0;
  std::uint32_t payloadLength = 0;
};

using FileHeaderBytes = std::array<std::uint8_t, FILE_HEADER_SIZE>;
using BagHeaderBytes = std::array<std::uint8_t, BAG_HEADER_SIZE>;
using InfoBagBytes = std::array<std::uint8_t, INFO_BAG_SIZE>;
using SmpDataBytes = std::array<std::uint8_t, SMP_DATA_SIZE>;
using SmpBagBytes = std::array<std::uint8_t, SMP_BAG_SIZE>;

// Stores `value` least significant byte first at `bytes[offset]`.
template <std::size_t N>
void putU32(std::array<std::uint8_t, N>& bytes, std::size_t offset, std::uint32_t value) {
  assert(offset + 4 <= N);
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  bytes[offset + 2] = static_cast<std::uint8_t>(value >> 16);
  bytes[offset + 3] = static_cast<std::uint8_t>(value >> 24);
}

// Reads the value that putU32 stores at `bytes + offset`.
inline std::uint32_t getU32(const std::uint8_t* bytes, std::size_t offset) {
  const std::uint8_t* at = bytes + offset;
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Writes a NameField of `width` bytes at `field`. A text longer than
// width - 1 is cut to width - 1 characters: the length byte must not claim
// more than the field holds. Every text the format itself uses fits.
void putNameField(std::uint8_t* field, std::size_t width, std::string_view text);

FileHeaderBytes encodeFileHeader(std::uint32_t bagCount);
BagHeaderBytes encodeBagHeader(std::uint32_t kind, std::uint32_t dataSize, std::string_view name,
                               std::string_view description);
// An InfoBag of `kind`, named as that kind's bags are.
InfoBagBytes encodeInfoBag(std::uint32_t kind, std::string_view description,
                           const InfoBlock& block);
SmpDataBytes encodeSmpData(const SmpData& data);
SmpBagBytes encodeSmpBag(std::string_view description, const SmpData& data);

// The numbers of the block that starts at `block`.
InfoBlock decodeInfoBlock(const std::uint8_t* block);
SmpData decodeSmpData(const std::uint8_t* block);

// Which record a write failed in; RECORD_NONE when all was written.
enum XdcRecord {
  RECORD_NONE = 0,
  RECORD_FILE_HEADER,
  RECORD_APPLICATION_BAG,   // the 96 bytes in front of the application name
  RECORD_APPLICATION_NAME,  // the name and its zero byte
  RECORD_INFO_BAG,
  RECORD_SMP_BAG,
  RECORD_API_LIST,
  RECORD_LIST_TOTALS,  // the rewrite of the record in front of the list
  RECORD_FILE_END,     // the last buffered bytes and the close
};

}  // namespace qorven

#endif  // QORVEN_XDC_RECORDS_H_
