// Test seam: named byte buffers that stand in for the disk, so that a fuzz
// target runs whole writes and reads thousands of times a second. While a
// set is installed every file operation works on it and none reaches the
// system: a name not in the set is missing, opening an output creates or
// empties the buffer of that name and writes it in place (no temporary),
// each buffer is one regular file of its own, and the fault plan applies as
// to real files. Each buffer keeps the position of the one input or output
// open on it.
//
// Kept out of the file layer itself, so that the commands never link it.
#ifndef QORVEN_IO_MEMORY_FILES_H_
#define QORVEN_IO_MEMORY_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorven {

struct MemoryFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
};

struct MemoryFiles {
  std::vector<MemoryFile> files;
};

// Installs `files`, which the caller keeps alive while installed; nullptr
// goes back to the disk.
void setMemoryFiles(MemoryFiles* files);

}  // namespace qorven

#endif  // QORVEN_IO_MEMORY_FILES_H_
