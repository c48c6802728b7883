/*
 * Checks the exact bytes of the records that make up a BAGF file, from single fields up to a file
 * on disk. The first tests call the field writers on guarded buffers, the next ones compare each
 * encoder's result with a byte table, and the last two run a plan through layoutLead, openOutput,
 * writeLead and closeOutput and read the file back. The tables are spelled out by hand, so a
 * change of layout must be made here as well. No test depends on another: each one builds its own
 * buffers or its own temporary directory.
 */
#include "xdc/records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"
#include "xdc/record_writers.h"

namespace qorven {
namespace {

using test::Bytes;

// Copies a fixed-size record into a vector, so that records of different sizes compare against one
// type. Vectors of unequal length are unequal, so each comparison also fixes the record's size.
template <std::size_t N>
Bytes asBytes(const std::array<std::uint8_t, N>& record) {
  return Bytes(record.begin(), record.end());
}

TEST(PutU32, StoresLeastSignificantByteFirst) {
  struct Case {
    std::uint32_t value;
    std::array<std::uint8_t, 4> expected;
  };
  const Case cases[] = {
      {0x00000000u, {0x00, 0x00, 0x00, 0x00}}, {0x04030201u, {0x01, 0x02, 0x03, 0x04}},
      {0x000000FFu, {0xFF, 0x00, 0x00, 0x00}}, {0xFF000000u, {0x00, 0x00, 0x00, 0xFF}},
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}}, {0x80000001u, {0x01, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Four bytes are written into the middle of eight. The 0xAA on both sides shows a write that
    // is too wide or misplaced, and offset 2 shows that the place need not be a multiple of four.
    std::array<std::uint8_t, 8> bytes{};
    bytes.fill(0xAA);
    putU32(bytes, 2, c.value);
    const Bytes expected{0xAA,          0xAA,          c.expected[0], c.expected[1],
                         c.expected[2], c.expected[3], 0xAA,          0xAA};
    EXPECT_EQ(asBytes(bytes), expected);
  }
}

TEST(PutNameField, LengthPrefixTextAndZeroFill) {
  // The first byte of a field is the text's length, which leaves 15 of 16 bytes for text. "QEV
  // Applications" has 16 characters, so it loses its last one and the prefix says 15, the length
  // kept and not the length given. A text that fills the room has no zero after it, so a reader
  // must go by the prefix.
  struct Case {
    const char* label;
    std::string text;
    Bytes expected;  // the whole 16-byte field
  };
  // clang-format off
  const Case cases[] = {
      {"empty", "",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"one character", "Q",
       {1, 'Q', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"fills the field, no terminating zero", "QEV Application",
       {15, 'Q', 'E', 'V', ' ', 'A', 'p', 'p', 'l', 'i', 'c', 'a', 't', 'i', 'o', 'n'}},
      {"one past the room is cut", "QEV Applications",
       {15, 'Q', 'E', 'V', ' ', 'A', 'p', 'p', 'l', 'i', 'c', 'a', 't', 'i', 'o', 'n'}},
      {"far too long is cut", "0123456789abcdefghijklmnopqrstuvwxyz",
       {15, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e'}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes field(18, 0xAA);  // a guard byte on either side
    putNameField(field.data() + 1, 16, c.text);
    EXPECT_EQ(field[0], 0xAA);
    EXPECT_EQ(field[17], 0xAA);
    EXPECT_EQ(Bytes(field.begin() + 1, field.end() - 1), c.expected);
  }
}

// The four bytes of the count all differ, so a wrong byte order can't pass. The record is 32
// bytes: three words and 20 bytes of padding.
TEST(EncodeFileHeader, MagicWordOneAndCount) {
  // clang-format off
  const Bytes expected = {
      'B', 'A', 'G', 'F',                              // magic
      0x02, 0x00, 0x00, 0x00,                          // word1
      0x04, 0x03, 0x02, 0x01,                          // bagCount
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // padding
  };
  // clang-format on
  EXPECT_EQ(asBytes(encodeFileHeader(0x01020304)), expected);
}

// Every byte of kind and dataSize is distinct, so swapped fields or swapped bytes show. The sizes
// add up to 4 + 4 + 4 + 16 + 32 + 20 = 80 bytes, which is why the tests below look for a bag's
// data at offset 80.
TEST(EncodeBagHeader, EveryFieldInItsPlace) {
  // clang-format off
  const Bytes expected = {
      0x11, 0x12, 0x13, 0x14,                          // kind
      0, 0, 0, 0,                                      // padding
      0x21, 0x22, 0x23, 0x24,                          // dataSize
      3, 'n', 'm', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // name
      5, 'd', 'e', 's', 'c', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // description, first half
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // description, second half
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // padding
  };
  // clang-format on
  EXPECT_EQ(asBytes(encodeBagHeader(0x14131211, 0x24232221, "nme", "descr")), expected);
}

// The caller passes three values; the magic and word1 come from the encoder. The record is 32
// bytes long, the amount a bag's dataSize adds to the payload.
TEST(EncodeSmpData, EveryFieldInItsPlace) {
  // clang-format off
  const Bytes expected = {
      'S', 'M', 'P', 'D',                              // magic
      0x01, 0x00, 0x00, 0x00,                          // word1
      0x31, 0x32, 0x33, 0x34,                          // allApisUnfunnelled
      0x41, 0x42, 0x43, 0x44,                          // entryCount
      0x51, 0x52, 0x53, 0x54,                          // payloadLength
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // padding
  };
  // clang-format on
  EXPECT_EQ(asBytes(encodeSmpData(SmpData{0x34333231, 0x44434241, 0x54535251})), expected);
}

TEST(EncodeSmpBag, HeaderSizedByTheDataThenTheData) {
  // The payload itself is not part of the result, only its length: 0x21222324 + 32 = 0x21222344,
  // stored as 44 23 22 21.
  SmpBagBytes bag = encodeSmpBag("d", SmpData{0x01, 0x11121314, 0x21222324});
  // clang-format off
  const Bytes header = {
      1, 0, 0, 0,                                      // kind
      0, 0, 0, 0,                                      // padding
      0x44, 0x23, 0x22, 0x21,                          // dataSize: 32 + payloadLength
      7, 'S', 'M', 'P', '_', 'B', 'a', 'g', 0, 0, 0, 0, 0, 0, 0, 0,  // name
  };
  // clang-format on
  EXPECT_EQ(Bytes(bag.begin(), bag.begin() + 28), header);
  // The description starts at 28, after three words and the 16-byte name.
  EXPECT_EQ(Bytes(bag.begin() + 28, bag.begin() + 30), (Bytes{1, 'd'}));
  // clang-format off
  const Bytes data = {
      'S', 'M', 'P', 'D',                              // magic
      0x01, 0x00, 0x00, 0x00,                          // word1
      0x01, 0x00, 0x00, 0x00,                          // allApisUnfunnelled
      0x14, 0x13, 0x12, 0x11,                          // entryCount
      0x24, 0x23, 0x22, 0x21,                          // payloadLength
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // padding
  };
  // clang-format on
  EXPECT_EQ(Bytes(bag.begin() + 80, bag.end()), data);
}

TEST(EncodeInfoBag, BlockFollowsTheHeader) {
  InfoBagBytes bag =
      encodeInfoBag(BAG_KIND_INFO, "d", InfoBlock{0x01020304, 0x11121314, 0x21222324});
  // clang-format off
  const Bytes block = {
      0x04, 0x03, 0x02, 0x01,                          // flags
      0x14, 0x13, 0x12, 0x11,                          // entryCount
      0x24, 0x23, 0x22, 0x21,                          // payloadLength
      0, 0, 0, 0,                                      // padding
  };
  // clang-format on
  EXPECT_EQ(Bytes(bag.begin() + 80, bag.end()), block);
  // dataSize: the block's 16 bytes and the payload.
  EXPECT_EQ(Bytes(bag.begin() + 8, bag.begin() + 12), (Bytes{0x34, 0x23, 0x22, 0x21}));
  // The caller gives only the description "d"; the bag's name comes from the encoder.
  EXPECT_EQ(Bytes(bag.begin() + 12, bag.begin() + 20),
            (Bytes{7, 'Q', 'E', 'V', '_', 'B', 'a', 'g'}));
}

// The file that -n writes, laid out and written by the writers alone,
// against the layout worked out by hand byte by byte.
TEST(RecordWriters, MtSafeFileByteForByte) {
  test::TempDir dir;
  std::string path = dir.path("out");
  XdcFile file;
  // No application name is set, so the info bag is the only one: 32 + 80 + 16 = 128 bytes in all.
  file.infoBag = InfoBagPlan{"MT Safe OZT", INFO_MT_SAFE};
  LeadLayout lead;
  layoutLead(file, ListCounts{}, &lead);
  OutputFile out;
  ASSERT_EQ(openOutput(out, path.c_str()), IO_OK);
  // EXPECT rather than ASSERT, so the output is still closed when the write fails. The file is
  // read only after the close has succeeded.
  EXPECT_EQ(writeLead(out, lead), RECORD_NONE);
  ASSERT_EQ(closeOutput(out), IO_OK);
  // clang-format off
  const Bytes expected = {
      'B', 'A', 'G', 'F',                              // FileHeader magic
      2, 0, 0, 0,                                      // word1
      1, 0, 0, 0,                                      // bagCount
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // padding
      2, 0, 0, 0,                                      // BagHeader kind
      0, 0, 0, 0,                                      // padding
      16, 0, 0, 0,                                     // dataSize
      7, 'Q', 'E', 'V', '_', 'B', 'a', 'g', 0, 0, 0, 0, 0, 0, 0, 0,  // name
      11, 'M', 'T', ' ', 'S', 'a', 'f', 'e', ' ', 'O', 'Z', 'T', 0, 0, 0, 0,  // description
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // description fill
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // padding
      1, 0, 0, 0,                                      // InfoBlock flags
      0, 0, 0, 0,                                      // entryCount
      0, 0, 0, 0,                                      // payloadLength
      0, 0, 0, 0,                                      // padding
  };
  // clang-format on
  EXPECT_EQ(test::readFile(path), expected);
}

TEST(RecordWriters, ApplicationNameOfAnyLengthIsWrittenWhole) {
  test::TempDir dir;
  std::string path = dir.path("out");
  std::string name(100000, 'x');
  // A first letter unlike the rest shows a name written from the wrong place.
  name[0] = 'A';
  XdcFile plan;
  // `name` must stay alive and unchanged until writeLead has returned, since the plan is given its
  // character pointer.
  plan.applicationName = name.c_str();
  LeadLayout lead;
  layoutLead(plan, ListCounts{}, &lead);
  OutputFile out;
  ASSERT_EQ(openOutput(out, path.c_str()), IO_OK);
  EXPECT_EQ(writeLead(out, lead), RECORD_NONE);
  ASSERT_EQ(closeOutput(out), IO_OK);
  Bytes whole = test::readFile(path);
  // Stops the test on a short file, before the index and the iterator offset below would go out of
  // range.
  ASSERT_GE(whole.size(), 32u);
  EXPECT_EQ(whole[8], 1);  // bagCount: the application bag alone
  // The application bag after the 32-byte file header.
  Bytes file(whole.begin() + 32, whole.end());
  // An 80-byte bag header, a 16-byte info block, the name and its closing zero: 96 + 100001 =
  // 100097 bytes.
  ASSERT_EQ(file.size(), 96 + name.size() + 1);
  const std::uint32_t payload = static_cast<std::uint32_t>(name.size() + 1);
  // The 16 is the info block. Here payload is 100001, stored as A1 86 01 00, and dataSize is
  // 100017, stored as B1 86 01 00. The checks below take the top byte as 0, which holds only while
  // both stay under 2^24.
  const std::uint32_t dataSize = payload + 16;
  EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12),
            (Bytes{static_cast<std::uint8_t>(dataSize), static_cast<std::uint8_t>(dataSize >> 8),
                   static_cast<std::uint8_t>(dataSize >> 16), 0}));
  // payloadLength is the third word of the info block, at 80 + 8.
  EXPECT_EQ(Bytes(file.begin() + 88, file.begin() + 92),
            (Bytes{static_cast<std::uint8_t>(payload), static_cast<std::uint8_t>(payload >> 8),
                   static_cast<std::uint8_t>(payload >> 16), 0}));
  EXPECT_EQ(std::string(file.begin() + 96, file.end() - 1), name);
  EXPECT_EQ(file.back(), 0);
}

}  // namespace
}  // namespace qorven
