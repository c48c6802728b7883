// The platform layer on POSIX systems: the thin file calls, each what the
// system call it stands for does. The replacement of an output is in
// replacement_posix.cc and the files beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "io/platform.h"

namespace qorven {

int platformOpenRead(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

int platformOpenStandardInput() { return ::fcntl(0, F_DUPFD_CLOEXEC, 0); }

long long platformRead(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, count);
}

long long platformWrite(int fd, const void* bytes, std::size_t count) {
  return ::write(fd, bytes, count);
}

// Lists and outputs up to the format's 4 GiB limit must work on 32-bit
// systems too: the build asks for 64-bit file offsets everywhere.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits wide");

int platformSeekBack(int fd, std::uint64_t count) {
  if (count > static_cast<std::uint64_t>(INT64_MAX)) {
    errno = EOVERFLOW;
    return -1;
  }
  off_t offset = -static_cast<off_t>(count);
  return ::lseek(fd, offset, SEEK_CUR) < 0 ? -1 : 0;
}

int platformFlushToDisk(int fd) { return ::fsync(fd); }

int platformClose(int fd) { return ::close(fd); }

namespace {

FileIdentity identityOf(const struct stat& status) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.file = static_cast<std::uint64_t>(status.st_ino);
  identity.size = static_cast<std::uint64_t>(status.st_size);
  if (S_ISREG(status.st_mode)) {
    identity.kind = FILE_REGULAR;
  } else if (S_ISDIR(status.st_mode)) {
    identity.kind = FILE_DIRECTORY;
  } else if (S_ISFIFO(status.st_mode)) {
    identity.kind = FILE_FIFO;
  } else if (S_ISCHR(status.st_mode)) {
    identity.kind = FILE_CHARACTER_DEVICE;
  }
  return identity;
}

}  // namespace

int platformIdentifyFile(int fd, FileIdentity* identity) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return -1;
  *identity = identityOf(status);
  return 0;
}

int platformIdentifyPath(const char* path, FileIdentity* identity) {
  struct stat status;
  if (::stat(path, &status) != 0) return -1;
  *identity = identityOf(status);
  return 0;
}

const char* platformErrorText(int error) { return std::strerror(error); }

}  // namespace qorven
