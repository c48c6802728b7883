// The API list rules (xdc/api_list.h) read one byte at a time, written as
// plainly as they are stated, so that a fuzz target can hold the block-wise
// copy and the reader to them.
#ifndef QORVEN_FUZZ_LIST_REFERENCE_H_
#define QORVEN_FUZZ_LIST_REFERENCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorven::fuzz {

struct ListReference {
  std::vector<std::string> names;
  std::uint64_t payloadLength = 1;  // each name and its zero byte, and the final zero
};

// The text stream drops carriage returns and ends at Ctrl-Z; pieces end after
// a line feed or at 254 characters; "#" or a line feed first means no name; a
// name ends at a comma, line feed or zero byte; the last piece counts even
// without a line feed.
inline ListReference readListByRules(const std::uint8_t* data, std::size_t size) {
  std::string stream;
  for (std::size_t i = 0; i < size && data[i] != 26; ++i) {
    if (data[i] != 13) stream += static_cast<char>(data[i]);
  }
  ListReference reference;
  std::size_t at = 0;
  while (at < stream.size()) {
    std::string piece;
    while (at < stream.size() && piece.size() < 254) {
      char c = stream[at++];
      piece += c;
      if (c == '\n') break;
    }
    if (piece[0] == '#' || piece[0] == '\n') continue;
    std::size_t end = 0;
    while (end < piece.size() && piece[end] != ',' && piece[end] != '\n' && piece[end] != '\0') {
      ++end;
    }
    reference.names.push_back(piece.substr(0, end));
    reference.payloadLength += end + 1;
  }
  return reference;
}

}  // namespace qorven::fuzz

#endif  // QORVEN_FUZZ_LIST_REFERENCE_H_
