#include "io/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/file_system.h"

namespace qorven {

namespace {

MemoryFiles* installed = nullptr;

// A descriptor is the index of its buffer.
int indexOf(const char* path) {
  for (std::size_t i = 0; i < installed->files.size(); ++i) {
    if (installed->files[i].name == path) return static_cast<int>(i);
  }
  return -1;
}

MemoryFile& fileOf(int fd) { return installed->files[static_cast<std::size_t>(fd)]; }

FileIdentity identityOf(int fd) {
  return FileIdentity{0, static_cast<std::uint64_t>(fd) + 1, FILE_REGULAR, fileOf(fd).bytes.size()};
}

int openInput(const char* path) {
  int fd = indexOf(path);
  if (fd < 0) {
    errno = ENOENT;
    return -1;
  }
  fileOf(fd).position = 0;
  return fd;
}

int openOutput(Replacement&, const char* path) {
  int fd = indexOf(path);
  if (fd < 0) {
    fd = static_cast<int>(installed->files.size());
    installed->files.push_back(MemoryFile{path, {}, 0});
  }
  fileOf(fd).bytes.clear();
  fileOf(fd).position = 0;
  return fd;
}

long long readBytes(int fd, std::uint8_t* buffer, std::size_t capacity) {
  MemoryFile& file = fileOf(fd);
  std::size_t count = std::min(capacity, file.bytes.size() - file.position);
  if (count == 0) return 0;
  std::memcpy(buffer, file.bytes.data() + file.position, count);
  file.position += count;
  return static_cast<long long>(count);
}

long long writeBytes(int fd, const std::uint8_t* bytes, std::size_t count) {
  MemoryFile& file = fileOf(fd);
  if (count == 0) return 0;
  if (file.bytes.size() - file.position < count) file.bytes.resize(file.position + count);
  std::memcpy(file.bytes.data() + file.position, bytes, count);
  file.position += count;
  return static_cast<long long>(count);
}

int stepBack(int fd, std::uint64_t count) {
  MemoryFile& file = fileOf(fd);
  if (count > file.position) {
    errno = EINVAL;
    return -1;
  }
  file.position -= static_cast<std::size_t>(count);
  return 0;
}

int nothingToDo(int) { return 0; }

int identifyPath(const char* path, FileIdentity* identity) {
  int fd = indexOf(path);
  if (fd < 0) return 1;
  *identity = identityOf(fd);
  return 0;
}

int identifyOpen(int fd, FileIdentity* identity) {
  *identity = identityOf(fd);
  return 0;
}

const FileSystem MEMORY_FILE_SYSTEM = {
    openInput,   openOutput,  readBytes,    writeBytes,   stepBack,
    nothingToDo, nothingToDo, identifyPath, identifyOpen,
};

}  // namespace

void setMemoryFiles(MemoryFiles* files) {
  installed = files;
  setFileSystem(files != nullptr ? &MEMORY_FILE_SYSTEM : nullptr);
}

}  // namespace qorven
