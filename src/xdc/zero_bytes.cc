#include "xdc/zero_bytes.h"

#include <cstring>

namespace qorven {

std::size_t firstNonZero(const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  // A word at a time first, then the byte within it.
  for (; count - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (word != 0) break;
  }
  while (i < count && bytes[i] == 0) ++i;
  return i;
}

}  // namespace qorven
