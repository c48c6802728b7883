/*
 * Checks the bytes that layoutLead produces for the part of an XDC file before its API list. Both
 * tests cross the same table of modes with the same names, let a generator turn each XdcRequest
 * into an XdcFile, and pass that with the list's counts to layoutLead. One test makes its counts
 * up and looks for them at the offsets the layout reports; the other takes them from a real list
 * and compares whole files with what writeXdcFile wrote.
 */
#include "xdc/file_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"
#include "xdc/file_writer.h"
#include "xdc/generators.h"

namespace qorven {
namespace {

using test::Bytes;

// Joins the pieces by index with nothing between them, so an index into the result is also an
// offset in the file, which the field checks rely on.
Bytes leadBytes(const LeadLayout& layout) {
  Bytes bytes;
  for (std::size_t i = 0; i < layout.pieceCount; ++i) {
    const LeadPiece& piece = layout.pieces[i];
    bytes.insert(bytes.end(), piece.bytes, piece.bytes + piece.size);
  }
  return bytes;
}

struct LayoutCase {
  const char* label;
  XdcFile (*generate)(const XdcRequest& request);
  bool preemptible;
  bool mtUnsafe;
};

// The labels only name a case in a failure trace and nothing parses them, so each must be kept in
// step by hand with its generator and flags.
const LayoutCase LAYOUT_CASES[] = {
    {"default", generateModuleInfo, false, false}, {"default -u", generateModuleInfo, false, true},
    {"-n -p", generateMtSafe, true, false},        {"-f", generateFunnelList, false, false},
    {"-f -u", generateFunnelList, false, true},    {"-b -p", generateSmpAll, true, false},
    {"-d", generateSmpList, false, false},         {"-d -p", generateSmpList, true, false},
};

// A null name means no application bag, while an empty one still gets a bag whose payload is the
// single closing zero. The last literal is split because a hex escape takes every hex digit after
// it, and the d would join \x89.
const char* const NAMES[] = {nullptr, "", "App",
                             "\xC3\x89"
                             "diteur with a name past sixteen"};

// Every mode's lead, with and without a name: its records in the order the
// format puts them, back to back; the header's count of bags; the name
// whole where every named file has it; the bag that carries the list last,
// with the counts given where the layout says they stand.
TEST(FileLayout, EveryModeRecordsInOrderWithTheCountsWhereItSays) {
  // Four different bytes in the length make a swapped or shifted field read back as another value.
  const ListCounts counts{3, 0x01020304};
  for (const LayoutCase& c : LAYOUT_CASES) {
    for (const char* name : NAMES) {
      SCOPED_TRACE(std::string(c.label) +
                   (name != nullptr ? " -a '" + std::string(name) + "'" : ""));
      XdcRequest request;
      request.applicationName = name;
      request.preemptible = c.preemptible;
      request.mtUnsafe = c.mtUnsafe;
      request.listPath = "list";
      XdcFile file = c.generate(request);
      LeadLayout layout;
      layoutLead(file, counts, &layout);
      Bytes lead = leadBytes(layout);
      ASSERT_EQ(lead.size(), layout.size);

      std::uint32_t bags = 0;
      for (std::size_t i = 0; i < layout.pieceCount; ++i) {
        XdcRecord record = layout.pieces[i].record;
        if (i > 0) {
          EXPECT_LE(layout.pieces[i - 1].record, record) << "piece " << i;
        }
        bags += record == RECORD_APPLICATION_BAG || record == RECORD_INFO_BAG ||
                record == RECORD_SMP_BAG;
      }
      ASSERT_GE(lead.size(), FILE_HEADER_SIZE);
      EXPECT_EQ(layout.pieces[0].record, RECORD_FILE_HEADER);
      EXPECT_EQ(getU32(lead.data(), FILE_HEADER_BAG_COUNT_OFFSET), bags);

      if (name != nullptr) {
        std::size_t length = std::strlen(name);
        // The extra byte is the name's closing zero; stopping here keeps the reads below inside
        // the buffer.
        ASSERT_GE(lead.size(), LEAD_NAME_AT + length + 1);
        EXPECT_EQ(getU32(lead.data(), LEAD_APPLICATION_BAG_AT), BAG_KIND_APPLICATION);
        EXPECT_EQ(decodeInfoBlock(lead.data() + LEAD_NAME_AT - INFO_BLOCK_SIZE).payloadLength,
                  length + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(lead.data() + LEAD_NAME_AT), length),
                  name);
        EXPECT_EQ(lead[LEAD_NAME_AT + length], 0);
      }
      EXPECT_LE(layout.size, leadSizeLimit(name != nullptr ? std::strlen(name) : 0));

      const LeadPiece* carrier = carrierPiece(layout);
      ASSERT_EQ(carrier != nullptr, file.listCarrier != LIST_NONE);
      if (carrier == nullptr) continue;
      const CarrierPlace& place = layout.carrierPlace;
      EXPECT_EQ(carrier, &layout.pieces[layout.pieceCount - 1]) << "the list follows its bag";
      EXPECT_EQ(place.at + place.size, layout.size);
      EXPECT_EQ(carrier->size, place.size);
      // dataSize counts the block and the list but not the bag header: a 16-byte InfoBlock with 15
      // bytes of list gives 31.
      std::size_t block = file.listCarrier == LIST_IN_SMP_BAG ? SMP_DATA_SIZE : INFO_BLOCK_SIZE;
      EXPECT_EQ(getU32(lead.data(), place.dataSizeAt), block + counts.payloadLength);
      EXPECT_EQ(getU32(lead.data(), place.entryCountAt), counts.entryCount);
      EXPECT_EQ(getU32(lead.data(), place.payloadLengthAt), counts.payloadLength);
    }
  }
}

// What the writer writes is the layout with the list's counts, then the
// list: the two callers of the layout cannot part.
TEST(FileLayout, TheWriterWritesTheLayout) {
  test::TempDir dir;
  std::string list = dir.path("list");
  test::writeFile(list, "FooApi\nBarApi\n");
  // Each name keeps a zero of its own and one more ends the list: 7 + 7 + 1 = 15 bytes.
  const Bytes payload = {'F', 'o', 'o', 'A', 'p', 'i', 0, 'B', 'a', 'r', 'A', 'p', 'i', 0, 0};
  for (const LayoutCase& c : LAYOUT_CASES) {
    for (const char* name : NAMES) {
      SCOPED_TRACE(std::string(c.label) +
                   (name != nullptr ? " -a '" + std::string(name) + "'" : ""));
      XdcRequest request;
      request.applicationName = name;
      request.preemptible = c.preemptible;
      request.mtUnsafe = c.mtUnsafe;
      request.listPath = list.c_str();
      XdcFile file = c.generate(request);
      // Every round reuses this path, so a shorter file also has to replace a longer one
      // completely.
      std::string out = dir.path("out");
      ASSERT_EQ(writeXdcFile(file, out.c_str()).failure, XDC_OK);
      bool listed = file.listCarrier != LIST_NONE;
      LeadLayout layout;
      layoutLead(file,
                 listed ? ListCounts{2, static_cast<std::uint32_t>(payload.size())} : ListCounts{},
                 &layout);
      Bytes expected = leadBytes(layout);
      if (listed) expected.insert(expected.end(), payload.begin(), payload.end());
      EXPECT_EQ(test::readFile(out), expected);
    }
  }
}

}  // namespace
}  // namespace qorven
