// The one interface through which every file the commands use comes and
// goes: opened for reading, standard input, an output opened, written,
// stepped back in, flushed to the disk, closed, made the output (commit) or
// thrown away (discard), and paths and open files identified. The system's
// files stand behind it in every command's run; a test puts memory files
// (io/memory_files.h) in their place, and lays the fault plan
// (io/fault_plan.h) over either, or over another layer.
//
// A table of calls with the state they act on, as a file system of SQLite
// is: a layer keeps the file system below it in its state and passes on
// what it lets through, so layers stack in any order. Each call returns
// what the system call it stands for returns: a descriptor or a count, or
// -1 with errno set (ENOENT where a path names nothing); commit returns 0,
// REPLACEMENT_CHANGED or -1 (io/replacement.h). The file layer above
// (io/file_io.h) adds buffering and the checks; nothing here prints.
#ifndef QORVEN_IO_FILE_SYSTEM_H_
#define QORVEN_IO_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>

#include "io/platform.h"
#include "io/replacement.h"

namespace qorven {

struct FileSystem {
  void* state;  // what the calls act on; each is handed it first
  int (*openInput)(void* state, const char* path);
  // A descriptor of standard input of its own, read as bytes.
  int (*openStandardInput)(void* state);
  // Opens what the bytes for `path` go to: a temporary that `commit` makes
  // the output, or the output itself (io/replacement.h).
  int (*openOutput)(void* state, Replacement& replacement, const char* path);
  long long (*read)(void* state, int fd, std::uint8_t* buffer, std::size_t capacity);
  long long (*write)(void* state, int fd, const std::uint8_t* bytes, std::size_t count);
  int (*stepBack)(void* state, int fd, std::uint64_t count);
  int (*sync)(void* state, int fd);
  int (*close)(void* state, int fd);
  int (*commit)(void* state, Replacement& replacement);
  void (*discard)(void* state, Replacement& replacement);
  // What `path` names now, following links; what is open as `fd`.
  int (*identifyPath)(void* state, const char* path, FileIdentity* identity);
  int (*identifyOpen)(void* state, int fd, FileIdentity* identity);
};

// The system's own files.
const FileSystem& systemFileSystem();

// The files the file layer works on: the system's, unless a test put
// others in their place.
const FileSystem& currentFileSystem();

// Test seam: puts `fileSystem`, which the caller keeps alive, in the place
// of the files in use; nullptr puts the system's back.
void useFileSystem(const FileSystem* fileSystem);

// Puts `fileSystem` in place for the life of a scope, and what was in use
// before back however the scope is left.
struct ScopedFileSystem {
  explicit ScopedFileSystem(const FileSystem& fileSystem) : previous(&currentFileSystem()) {
    useFileSystem(&fileSystem);
  }
  ~ScopedFileSystem() { useFileSystem(previous); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;
  const FileSystem* previous;
};

}  // namespace qorven

#endif  // QORVEN_IO_FILE_SYSTEM_H_
