#include "xdclint/plain_line.h"

#include <cstring>

#include "xdc/api_list_rules.h"

namespace qorven {

std::size_t printableRun(const std::uint8_t* bytes, std::size_t count) {
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  constexpr std::uint64_t HIGHS = 0x8080808080808080u;
  std::size_t run = 0;
  for (; run + 8 <= count; run += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + run, 8);
    std::uint64_t low = (word - ONES * 0x20) & ~word;           // a byte below 0x20
    std::uint64_t high = (word + ONES * (0x7F - 0x7E)) | word;  // a byte above 0x7E
    std::uint64_t commas = word ^ (ONES * ',');
    std::uint64_t comma = (commas - ONES) & ~commas;  // a byte that is a comma
    if (((low | high | comma) & HIGHS) != 0) break;
  }
  while (run < count && bytes[run] >= 0x20 && bytes[run] < 0x7F && bytes[run] != ',') ++run;
  return run;
}

std::size_t plainLineLength(const std::uint8_t* bytes, std::size_t count) {
  // The line feed must come while the piece has room for it.
  std::size_t room = count < API_PIECE_CAPACITY ? count : API_PIECE_CAPACITY;
  std::size_t length = printableRun(bytes, room);
  if (length == room || bytes[length] != '\n') return NOT_A_PLAIN_LINE;
  return length;
}

}  // namespace qorven
