#include "xdc/zero_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qorven {
namespace {

// Every length up to three words and a bit, with one byte set at every
// place, before, on and after the word boundaries, and a buffer that goes
// on past `count` with bytes that must not be looked at.
TEST(FirstNonZero, FindsTheFirstSetByteAtEveryPlaceAndNothingPastTheCount) {
  for (std::size_t count = 0; count <= 27; ++count) {
    std::vector<std::uint8_t> bytes(count + 8, 0);
    for (std::size_t i = count; i < bytes.size(); ++i) bytes[i] = 0xFF;
    EXPECT_EQ(firstNonZero(bytes.data(), count), count) << "all zero, count " << count;
    for (std::size_t set = 0; set < count; ++set) {
      bytes[set] = static_cast<std::uint8_t>(set + 1);
      if (set + 1 < count) bytes[count - 1] = 0x80;  // a later byte set too
      EXPECT_EQ(firstNonZero(bytes.data(), count), set) << "count " << count << ", set " << set;
      for (std::size_t i = set; i < count; ++i) bytes[i] = 0;
    }
  }
}

}  // namespace
}  // namespace qorven
