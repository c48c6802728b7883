// The way back from a file to its source: the qorven command line, and the
// list, that write a given XDC data file byte for byte, found from the file
// alone, and the POSIX sh script that runs them.
//
// The file is held against every file a command can write: each mode with
// each of -p and -u that it takes, with and without -a, the application
// name and the list taken from where the file has them. The generators of
// xdc/generators.h say what each command's file holds and the layout of
// xdc/file_layout.h, which qorven's writer writes, how it is laid out, so a
// command is found only for a file that it writes. Every name qorven stores from a list is one that some
// line gives: empty (a line ","), or a name that stands as a line of its
// own; no line gives a name that begins with "#", which makes a comment.
//
// The file is read once, from the front, in constant memory: its records
// up to the list (at most RECREATE_LEAD_LIMIT bytes), then the list a
// block at a time, each name turned into its line as it comes. A regular
// file is read to its end, so that every byte of it is held against the
// command's file. A stream (a pipe, a terminal, a device) is read as far
// as its bags promise and no further, as the other forms of xdcdump read
// it: a pipe left open after a whole file does not block, and an endless
// one (/dev/zero) ends at the first byte no command writes.
#ifndef QORVEN_XDCDUMP_RECREATE_H_
#define QORVEN_XDCDUMP_RECREATE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/file_io.h"

namespace qorven {

// The longest application name a command is found for: the longest
// argument Linux passes to a program is 128 KiB with its zero byte, and
// "-a" takes two of those bytes.
constexpr std::size_t RECREATE_NAME_LIMIT = 128 * 1024 - 3;

// How much of the script is held back until the whole file is known to be
// one a command writes; a longer script goes out as it is made (see
// ScriptOutput).
constexpr std::size_t RECREATE_SCRIPT_HOLD = 1024 * 1024;

struct QorvenCommand {
  std::vector<std::string> options;  // one argument each, before the list and the output
  bool listed = false;               // a list goes before the output, as a here-document
};

// Where a file departs from every file qorven writes: the offset of the
// first byte that none writes there, in the file of the command that
// follows the file furthest, and the record that byte stands in.
struct UnwrittenPart {
  std::uint64_t offset = 0;
  const char* record = nullptr;
};

// Where the script goes. It is held in `held` until the file is known to
// be one a command writes, or until it holds `holdLimit` bytes: from then
// on it goes to `out` as it is made (`spilled`), and a file refused after
// that leaves the start of a script on `out` that runs nothing (the list
// stands inside a `{ }` that is never closed). With `out` null, all of it
// is held, however long.
struct ScriptOutput {
  std::FILE* out = nullptr;
  std::size_t holdLimit = RECREATE_SCRIPT_HOLD;
  std::string held;
  bool spilled = false;
};

enum RecreateOutcome {
  RECREATE_WRITTEN = 0,  // the whole script is in `script`
  RECREATE_UNWRITTEN,    // no command writes the file: `part` says where
  RECREATE_READ_ERROR,   // `in.error` set, `part.offset` where the read failed
};

// Reads the file from `in` and makes its script in `script`; the command
// found in `command`.
RecreateOutcome recreateFile(InputFile& in, ScriptOutput& script, QorvenCommand* command,
                             UnwrittenPart* part);

// Every command the file is held against, without -a and its name: one a
// row of the table of command shapes, `listed` when its mode reads a list.
// The tests hold it to the combinations of options qorven itself takes.
std::vector<QorvenCommand> recreateCommandShapes();

// The delimiter of the here-document that holds the list.
extern const char* const RECREATE_LIST_DELIMITER;

// `text` as one word for sh: between single quotes, any bytes.
std::string shellQuoted(const std::string& text);

}  // namespace qorven

#endif  // QORVEN_XDCDUMP_RECREATE_H_
