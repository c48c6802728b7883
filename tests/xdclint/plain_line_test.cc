// What plain_line.h promises the walk: a plain line taken whole is what
// takeListByte makes of each of its bytes, hashed on the way as the
// duplicate set hashes a name.
#include "xdclint/plain_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xdc/api_list.h"
#include "xdc/api_list_rules.h"
#include "xdclint/name_set.h"

namespace qorven {
namespace {

using namespace std::string_literals;

// plainLineLength promises what takeListByte does with each byte of the
// line it takes whole; from every byte of these lists on, a line it takes
// must do exactly that, and a line of plain bytes short enough for its
// piece, ended by a line feed or by a carriage return and a line feed, must
// be taken.
TEST(PlainLine, PlainLinesAreTakenAsTheRulesTakeEachByte) {
  const std::string lists[] = {
      "OpenFile\n#comment\n\n  x \nA,b\nt\tab\nc\rr\nz\x1a\n\x7f\n\xC3\xA9\n\0\n"s,
      std::string(253, 'a') + "\n" + std::string(254, 'b') + "\n" + std::string(255, 'c') + "\n",
      "# " + std::string(260, '#') + "\nno line feed",
      "Open\r\n#c\r\n\r\nx\r\r\n\r\r\n\rx\r\nA,b\r\nz\x1a\r\n,\r\nend\r"s,
      "Sixteen_bytes_16\nSixteen_bytes_16\r\nfifteen_bytes15\r\nseven_7\nnine_9999\r\n",
      std::string(253, 'a') + "\r\n" + std::string(254, 'b') + "\r\n" + std::string(252, 'c') +
          "\r\r\n",
  };
  for (const std::string& list : lists) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.data());
    for (std::size_t at = 0; at < list.size(); ++at) {
      SCOPED_TRACE(at);
      std::size_t count = list.size() - at;
      std::size_t length = plainLineLength(bytes + at, count);
      // The same line, hashed on the way as the duplicate set hashes it.
      std::uint64_t hash = 0;
      EXPECT_EQ(plainLineHashed(bytes + at, count, &hash), length);
      if (length != NOT_A_PLAIN_LINE) {
        EXPECT_EQ(hash, nameSetHash(bytes + at, length));
      }
      std::size_t feed = list.find('\n', at);
      // The line's characters before its line end, one carriage return
      // before the line feed being part of the end.
      std::size_t chars = feed == std::string::npos ? 0 : feed - at;
      if (chars > 0 && bytes[feed - 1] == '\r') --chars;
      bool plainBytes = feed != std::string::npos && chars < API_PIECE_CAPACITY;
      for (std::size_t i = at; plainBytes && i < at + chars; ++i) {
        plainBytes = bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != ',';
      }
      if (!plainBytes) {
        EXPECT_EQ(length, NOT_A_PLAIN_LINE);
        continue;
      }
      ASSERT_EQ(length, chars);
      std::size_t ending = plainLineEndLength(bytes + at, length);
      ASSERT_EQ(at + length + ending, feed + 1);
      ApiListRules rules;
      bool named = length != 0 && bytes[at] != '#';
      bool pieceStarted = false;
      for (std::size_t i = 0; i < length + ending; ++i) {
        // A carriage return before the line feed does nothing but drop out.
        unsigned expected = LIST_BYTE_DROPPED;
        if (bytes[at + i] != '\r') {
          expected = i >= length ? (named ? LIST_NAME_ENDS : 0u) : (named ? LIST_NAME_BYTE : 0u);
          if (!pieceStarted) {
            expected |= named ? LIST_PIECE_STARTS | LIST_NAME_STARTS : LIST_PIECE_STARTS;
          }
          pieceStarted = true;
        }
        EXPECT_EQ(takeListByte(rules, bytes[at + i]), expected) << i;
      }
      EXPECT_TRUE(rules.pieceStartsNext);
      EXPECT_FALSE(rules.inName);
      EXPECT_FALSE(rules.ended);
    }
  }
}

// printableRun finds the first byte that is not plain in a word at once:
// every byte value at every place of two words, and of a short tail.
TEST(PlainLine, PrintableRunStopsAtTheFirstByteThatIsNotPlain) {
  for (std::size_t count : {std::size_t{16}, std::size_t{5}}) {
    for (std::size_t place = 0; place < count; ++place) {
      for (unsigned value = 0; value < 256; ++value) {
        std::uint8_t bytes[16];
        std::memset(bytes, 'a', sizeof bytes);
        bytes[place] = static_cast<std::uint8_t>(value);
        bool plain = value >= 0x20 && value < 0x7F && value != ',';
        ASSERT_EQ(printableRun(bytes, count), plain ? count : place) << place << " " << value;
      }
    }
  }
}

}  // namespace
}  // namespace qorven
