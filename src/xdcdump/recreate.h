// The way back from a file to its source: the qorven command line, and the
// list, that write a given XDC data file byte for byte, found from the file
// alone, and the POSIX sh script that runs them.
//
// The file is held against every file a command can write: each mode with
// each of -p and -u that it takes, with and without -a, the application
// name and the list taken from where the file has them. The generators of
// xdc/generators.h say what each command's file holds and the encoders of
// xdc/records.h how it is laid out, so a command is found only for a file
// that it writes. Every name qorven stores from a list is one that some
// line gives: empty (a line ","), or a name that stands as a line of its
// own; no line gives a name that begins with "#", which makes a comment.
#ifndef QORVEN_XDCDUMP_RECREATE_H_
#define QORVEN_XDCDUMP_RECREATE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorven {

struct QorvenCommand {
  std::vector<std::string> options;  // one argument each, before the list and the output
  bool listed = false;               // a list goes before the output
  std::string list;                  // its lines, each ending with a line feed
};

// Where a file departs from every file qorven writes: the offset of the
// first byte that none writes there, in the file of the command that
// follows the file furthest, and the record that byte stands in.
struct UnwrittenPart {
  std::uint64_t offset = 0;
  const char* record = nullptr;
};

// Finds the command that writes the `size` bytes at `bytes`; false, with
// `part` set, when no command does.
bool findQorvenCommand(const std::uint8_t* bytes, std::size_t size, QorvenCommand* command,
                       UnwrittenPart* part);

// The script: `sh SCRIPT OUTPUT` runs "${QORVEN:-qorven}" with the command,
// its list as a quoted here-document, and writes OUTPUT.
std::string recreateScript(const QorvenCommand& command);

// `text` as one word for sh: between single quotes, any bytes.
std::string shellQuoted(const std::string& text);

}  // namespace qorven

#endif  // QORVEN_XDCDUMP_RECREATE_H_
