// The list rules of api_list.h, one byte at a time. This is the reference
// every faster kernel is compared with, so it stays as plain as the rules.
#include <cstdint>

#include "xdc/api_list_kernels.h"

namespace qorven {

namespace {

constexpr std::uint8_t CARRIAGE_RETURN = 13;
constexpr std::uint8_t CTRL_Z = 26;

bool endsName(std::uint8_t c) { return c == ',' || c == '\n' || c == 0; }

// One character of the text stream.
void takeCharacter(ApiListScan& scan, std::uint8_t c) {
  if (scan.pieceLength == API_PIECE_CAPACITY) {
    // A full piece ends here even without a line feed.
    if (scan.inName) finishApiName(scan);
    scan.pieceStartsNext = true;
  }
  if (scan.pieceStartsNext) {
    scan.pieceStartsNext = false;
    scan.pieceLength = 0;
    scan.inName = acceptApiLine(c);
  }
  ++scan.pieceLength;
  if (scan.inName) {
    if (endsName(c)) {
      finishApiName(scan);
    } else {
      *scan.room++ = c;
    }
  }
  if (c == '\n') scan.pieceStartsNext = true;
}

}  // namespace

void scanApiListByRules(ApiListScan& scan, const std::uint8_t* block, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (block[i] == CTRL_Z) {
      scan.ended = true;
      break;
    }
    if (block[i] == CARRIAGE_RETURN) continue;
    takeCharacter(scan, block[i]);
  }
}

}  // namespace qorven
