// The system's own files, through the platform's calls.
#include "io/file_system.h"

#include <cerrno>

#include "io/platform.h"

namespace qorven {

namespace {

long long readBytes(int fd, std::uint8_t* buffer, std::size_t capacity) {
  return platformRead(fd, buffer, capacity);
}

long long writeBytes(int fd, const std::uint8_t* bytes, std::size_t count) {
  return platformWrite(fd, bytes, count);
}

int identifyPath(const char* path, FileIdentity* identity) {
  if (platformIdentifyPath(path, identity) == 0) return 0;
  return errno == ENOENT ? 1 : -1;
}

}  // namespace

const FileSystem SYSTEM_FILE_SYSTEM = {
    platformOpenRead,    openReplacement, readBytes,    writeBytes,           platformSeekBack,
    platformFlushToDisk, platformClose,   identifyPath, platformIdentifyFile,
};

}  // namespace qorven
