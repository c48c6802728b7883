// The reader of API list files and the copy of their names into an ApiList
// payload.
//
// The list file is read as a text stream:
//   - every carriage return (byte 13) is dropped, wherever it stands;
//   - a Ctrl-Z (byte 26) ends the input; nothing from it on is read.
// All other bytes, zero bytes included, are taken as they are.
//
// That stream is cut into pieces of at most API_PIECE_CAPACITY characters: a
// piece ends after a line feed (which it includes), when it holds
// API_PIECE_CAPACITY characters, or at the end of the input. A longer line
// therefore arrives as several pieces, each treated as a line of its own.
//
// A piece whose first character is "#" (a comment) or a line feed (an empty
// line) carries no name. Any other piece carries one: the text before its
// first comma, line feed or zero byte, possibly empty. Nothing else is
// trimmed, so blanks stay part of the name and "#" marks a comment only in
// the first column.
//
// Each name is written followed by one zero byte, and the list ends with one
// more zero byte. The copy works in blocks and keeps no name in memory beyond
// the one in progress, so its memory does not grow with the list.
#ifndef QORVEN_XDC_API_LIST_H_
#define QORVEN_XDC_API_LIST_H_

#include <cstddef>
#include <cstdint>

#include "xdc/file_io.h"

namespace qorven {

constexpr std::size_t API_PIECE_CAPACITY = 254;

enum ApiListStatus {
  API_LIST_OK = 0,
  API_LIST_READ_FAILED,   // errno tells why
  API_LIST_WRITE_FAILED,  // errno tells why
  API_LIST_TOO_LARGE,     // the payload would exceed the caller's limit
};

struct ApiListTotals {
  std::uint32_t entryCount = 0;
  // Bytes written for the names, their zero bytes and the list's final zero.
  std::uint32_t payloadLength = 0;
};

// Whether a piece starting with `first` carries a name.
inline bool acceptApiLine(std::uint8_t first) { return first != '#' && first != '\n'; }

// Reads `in` to its end and writes its names at the output's current
// position, then the final zero byte. `maxPayloadLength` is the largest
// payload the caller's record can describe; a longer list stops the copy with
// API_LIST_TOO_LARGE. On API_LIST_OK, `totals` holds what was written.
ApiListStatus copyApiList(InputFile& in, OutputFile& out, std::uint64_t maxPayloadLength,
                          ApiListTotals* totals);

}  // namespace qorven

#endif  // QORVEN_XDC_API_LIST_H_
