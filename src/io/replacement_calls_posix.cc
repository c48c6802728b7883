// The system's calls for the replacement's own steps, one system call each
// (io/replacement_calls.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstdio>

#include "io/replacement_calls.h"

namespace qorven {

namespace {

// Each function ignores the state pointer, null in the table below, and passes its arguments to
// the kernel, leaving the result and errno as the call set them. Where the platform lacks a call,
// the function sets errno itself and returns -1, so callers handle one kind of failure.
int openExamined(void*, int directory, const char* name, int flags) {
  return ::openat(directory, name, flags);
}

int createTemporary(void*, int directory, const char* name, int flags, unsigned mode) {
  return ::openat(directory, name, flags, static_cast<mode_t>(mode));
}

int changeOwner(void*, int fd, unsigned owner, unsigned group) {
  return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}

int changeMode(void*, int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }

#ifdef __linux__
// A `size` of 0 returns the length needed without writing; copyExtendedAttributes asks that way
// first, then allocates.
long long listAttributes(void*, int fd, char* names, std::size_t size) {
  return ::flistxattr(fd, names, size);
}

long long readAttribute(void*, int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}

int writeAttribute(void*, int fd, const char* name, const void* value, std::size_t size) {
  // Flags of 0 create the attribute or replace one already there, such as a label the new file was
  // given.
  return ::fsetxattr(fd, name, value, size, 0);
}
#else
long long listAttributes(void*, int, char*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}

long long readAttribute(void*, int, const char*, void*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}

int writeAttribute(void*, int, const char*, const void*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
#endif

long long readProcLink(void*, const char* path, char* buffer, std::size_t size) {
  // readlink adds no terminator, so findEntry keeps one byte back and writes it.
  return ::readlink(path, buffer, size);
}

int lockFile(void*, int fd) { return ::flock(fd, LOCK_EX); }

int lockRange(void*, int fd) {
#ifdef F_OFD_SETLKW
  // Zeroed start and length mean from byte 0 to the end, however far the file grows; an open-file
  // lock also needs `l_pid` to be 0.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLKW, &whole);
#else
  (void)fd;
  errno = ENOSYS;
  return -1;
#endif
}

int examineTarget(void*, int directory, const char* name, struct stat* status) {
  return ::fstatat(directory, name, status, AT_SYMLINK_NOFOLLOW);
}

int renameIn(void*, int directory, const char* from, const char* to) {
  return ::renameat(directory, from, directory, to);
}

int renameNoReplace(void*, int directory, const char* from, const char* to) {
#if defined(__linux__) && defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
  // A kernel without this call gives ENOSYS, the same answer as the branch below.
  return static_cast<int>(
      ::syscall(SYS_renameat2, directory, from, directory, to, RENAME_NOREPLACE));
#else
  (void)directory;
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

int linkIn(void*, int directory, const char* from, const char* to) {
  return ::linkat(directory, from, directory, to, 0);
}

// The order must match the struct's fields: lockFile and lockRange, or the last three, share a
// signature, so a swap would still compile.
const ReplacementCalls SYSTEM_CALLS = {
    nullptr,        openExamined,  createTemporary, changeOwner,     changeMode,
    listAttributes, readAttribute, writeAttribute,  readProcLink,    lockFile,
    lockRange,      examineTarget, renameIn,        renameNoReplace, linkIn,
};

}  // namespace

const ReplacementCalls& systemReplacementCalls() { return SYSTEM_CALLS; }

}  // namespace qorven
