// The XDC data file format and the writers of its records.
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
// The SMP bag's dataSize is 32 + payloadLength.
//
// ApiList payload: each name followed by one zero byte, then one more zero
// byte; an empty list is that single zero byte.
//
// Bags appear in this order: the application bag when an application is
// named, the module-info bag when the mode has one, then the SMP bag.
#ifndef QORVEN_XDC_RECORDS_H_
#define QORVEN_XDC_RECORDS_H_

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "cli/option_flags.h"
#include "xdc/file_io.h"

namespace qorven {

constexpr std::size_t FILE_HEADER_SIZE = 4 + 4 + 4 + 20;
constexpr std::size_t NAME_FIELD_WIDTH = 16;
constexpr std::size_t DESCRIPTION_FIELD_WIDTH = 32;
constexpr std::size_t BAG_HEADER_SIZE = 4 + 4 + 4 + NAME_FIELD_WIDTH + DESCRIPTION_FIELD_WIDTH + 20;
constexpr std::size_t INFO_BLOCK_SIZE = 4 + 4 + 4 + 4;
constexpr std::size_t INFO_BAG_SIZE = BAG_HEADER_SIZE + INFO_BLOCK_SIZE;
constexpr std::size_t SMP_DATA_SIZE = 4 + 4 + 4 + 4 + 4 + 12;

static_assert(FILE_HEADER_SIZE == 32);
static_assert(BAG_HEADER_SIZE == 80);
static_assert(INFO_BLOCK_SIZE == 16);
static_assert(INFO_BAG_SIZE == 96);
static_assert(SMP_DATA_SIZE == 32);

constexpr std::uint32_t FILE_HEADER_WORD1 = 2;
constexpr std::uint32_t SMP_DATA_WORD1 = 1;

constexpr std::uint32_t BAG_KIND_SMP = 1;
constexpr std::uint32_t BAG_KIND_INFO = 2;
constexpr std::uint32_t BAG_KIND_APPLICATION = 4;

constexpr std::uint32_t INFO_MT_SAFE = 1;
constexpr std::uint32_t INFO_PREEMPTIBLE = 2;
constexpr std::uint32_t INFO_FUNNEL_LISTED = 4;
constexpr std::uint32_t INFO_MT_UNSAFE = 8;

constexpr const char* INFO_BAG_NAME = "QEV_Bag";
constexpr const char* SMP_BAG_NAME = "SMP_Bag";
constexpr const char* APPLICATION_BAG_NAME = "QEV Application";
constexpr const char* APPLICATION_BAG_DESCRIPTION = "Application name";

constexpr const char* MSG_WRITE_ERROR = "Error writing to output file\n";
constexpr const char* MSG_APP_HEADER_WRITE_ERROR =
    "Error writing App name record header to output file\n";
constexpr const char* MSG_APP_NAME_WRITE_ERROR = "Error writing App name to output file\n";

using FileHeaderBytes = std::array<std::uint8_t, FILE_HEADER_SIZE>;
using BagHeaderBytes = std::array<std::uint8_t, BAG_HEADER_SIZE>;
using InfoBagBytes = std::array<std::uint8_t, INFO_BAG_SIZE>;
using SmpDataBytes = std::array<std::uint8_t, SMP_DATA_SIZE>;

// Stores `value` least significant byte first at `bytes[offset]`.
template <std::size_t N>
void putU32(std::array<std::uint8_t, N>& bytes, std::size_t offset, std::uint32_t value) {
  assert(offset + 4 <= N);
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  bytes[offset + 2] = static_cast<std::uint8_t>(value >> 16);
  bytes[offset + 3] = static_cast<std::uint8_t>(value >> 24);
}

// Writes a NameField of `width` bytes at `field`. A text longer than
// width - 1 is cut to width - 1 characters: the length byte must not claim
// more than the field holds. Every text the format itself uses fits.
void putNameField(std::uint8_t* field, std::size_t width, std::string_view text);

FileHeaderBytes encodeFileHeader(std::uint32_t bagCount);
BagHeaderBytes encodeBagHeader(std::uint32_t kind, std::uint32_t dataSize, std::string_view name,
                               std::string_view description);
InfoBagBytes encodeInfoBag(std::uint32_t kind, std::string_view name, std::string_view description,
                           std::uint32_t dataSize, std::uint32_t flags, std::uint32_t entryCount,
                           std::uint32_t payloadLength);
SmpDataBytes encodeSmpData(std::uint32_t allApisUnfunnelled, std::uint32_t entryCount,
                           std::uint32_t payloadLength);

// The writers put one record at the output's current position and return 0,
// or print their message on `console` and return 1.
int writeFileHeader(OutputFile& out, std::FILE* console, std::uint32_t bagCount);
int writeInfoBag(OutputFile& out, std::FILE* console, std::string_view description,
                 std::uint32_t dataSize, std::uint32_t flags, std::uint32_t entryCount,
                 std::uint32_t payloadLength);
int writeSmpBag(OutputFile& out, std::FILE* console, std::string_view description,
                std::uint32_t dataSize);
int writeSmpData(OutputFile& out, std::FILE* console, std::uint32_t allApisUnfunnelled,
                 std::uint32_t entryCount, std::uint32_t payloadLength);
// The application bag and its payload: the name whole, however long, then
// one zero byte; no NameField ever holds it.
int writeApplicationBag(OutputFile& out, std::FILE* console, std::string_view applicationName);

// The file header, counting `baseCount` bags of the caller's plus the
// application bag when one is named, then that application bag.
int writeLeadingRecords(OutputFile& out, std::FILE* console, OptionFlags flags,
                        const char* applicationName, std::uint32_t baseCount);

}  // namespace qorven

#endif  // QORVEN_XDC_RECORDS_H_
