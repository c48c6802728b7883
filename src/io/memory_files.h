// Test seam: named byte buffers that stand in for the disk, so that a fuzz
// target runs whole writes and reads thousands of times a second, and the
// replacement's decisions are tested without a kernel. While a set is in
// use every file operation works on it and none reaches the system: a name
// not in the set is missing, the file named "-" is standard input, and the
// fault plan applies as to real files.
//
// An output is replaced as on the disk (io/replacement.h), by the same
// decision (io/replacement_policy.h): a temporary ".<name>.qorven-memory"
// beside it takes the bytes and becomes the output at the commit, and the
// old bytes stay until then; what the decision writes in place (a device,
// a file with several links, a dangling link's target, a file of another
// user's) is emptied at the open and written. Each buffer keeps the
// position of the one input or output open on it; a descriptor is the
// index of its buffer.
//
// Kept out of the file layer itself, so that the commands never link it.
#ifndef QORVEN_IO_MEMORY_FILES_H_
#define QORVEN_IO_MEMORY_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/file_system.h"

namespace qorven {

enum MemoryEntryKind {
  MEMORY_REGULAR,
  MEMORY_LINK,    // a symbolic link to the entry named `linkTarget`
  MEMORY_DEVICE,  // written in place and never emptied, as a device is
};

struct MemoryFile {
  MemoryFile() = default;
  MemoryFile(std::string entryName, std::vector<std::uint8_t> content = {}, std::size_t at = 0)
      : name(std::move(entryName)), bytes(std::move(content)), position(at) {}

  std::string name;
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
  MemoryEntryKind kind = MEMORY_REGULAR;
  std::string linkTarget;
  unsigned links = 1;       // the hard links a regular file has (the others are not listed)
  bool othersFile = false;  // another user's: writable, but no new file may be given its owner
  bool readOnly = false;    // opening it for writing is refused (EACCES)
  bool present = true;      // false: the room of a removed temporary, kept for the next one
};

struct MemoryFiles {
  std::vector<MemoryFile> files;
};

// The entry named `name`, among those present; nullptr when there is none.
MemoryFile* findMemoryFile(MemoryFiles& files, const std::string& name);

// `files` as a file system, for ScopedFileSystem or a layer's `below`; the
// caller keeps `files` alive while it is in use.
FileSystem memoryFileSystem(MemoryFiles& files);

// Puts `files` in the place of the disk, or, with nullptr, the disk back.
void setMemoryFiles(MemoryFiles* files);

}  // namespace qorven

#endif  // QORVEN_IO_MEMORY_FILES_H_
