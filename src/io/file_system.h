// The one interface through which the file layer's bytes come and go: the
// system's files, or, in a test, buffers in memory (io/memory_files.h),
// and the fault plan (io/fault_plan.h) as a layer over either. The file
// layer (io/file_io.h) adds buffering and the checks; a file system only
// does what the system call it stands for does, with its errors in errno.
#ifndef QORVEN_IO_FILE_SYSTEM_H_
#define QORVEN_IO_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>

#include "io/platform.h"
#include "io/replacement.h"

namespace qorven {

// Each call returns what its system call does: a descriptor or a count, or
// -1 with errno set. `identifyPath` returns 0, 1 when the path names
// nothing, or -1.
struct FileSystem {
  int (*openInput)(const char* path);
  // Opens what the bytes for `path` go to (io/replacement.h).
  int (*openOutput)(Replacement& replacement, const char* path);
  long long (*read)(int fd, std::uint8_t* buffer, std::size_t capacity);
  long long (*write)(int fd, const std::uint8_t* bytes, std::size_t count);
  int (*stepBack)(int fd, std::uint64_t count);
  int (*sync)(int fd);
  int (*close)(int fd);
  int (*identifyPath)(const char* path, FileIdentity* identity);
  int (*identifyOpen)(int fd, FileIdentity* identity);
};

// The system's own files.
extern const FileSystem SYSTEM_FILE_SYSTEM;

// Test seam: puts `fileSystem` in the system's place; nullptr puts the
// system back.
void setFileSystem(const FileSystem* fileSystem);

// Test seam: lays `fileSystem` over the files in use (the fault plan of
// io/fault_plan.h), so that every call goes through it first; nullptr
// takes it away. A layer passes on what it lets through to baseFileSystem().
void setFileSystemLayer(const FileSystem* fileSystem);
const FileSystem& baseFileSystem();

}  // namespace qorven

#endif  // QORVEN_IO_FILE_SYSTEM_H_
