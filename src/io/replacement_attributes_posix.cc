// What a temporary takes over from the file it replaces on POSIX systems:
// its owner and group, its permission bits less setuid and setgid, and its
// extended attributes and ACL, all read from the replaced file itself.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/replacement.h"
#include "io/replacement_calls.h"
#include "io/replacement_posix.h"

namespace qorven {

namespace {

// The permission bits a replacement takes over: never setuid or setgid,
// which would hand the old file's privileges to new contents.
constexpr mode_t KEPT_MODE_BITS = 01777;

#ifdef __linux__
constexpr char SELINUX_LABEL[] = "security.selinux";
// File capabilities grant privileges as setuid does; a change of owner drops
// them, and so does a replacement.
constexpr char CAPABILITIES[] = "security.capability";

// `*value` made to hold `name`'s value in `fd`: its size, or -1.
long long readAttribute(const ReplacementCalls& calls, int fd, const char* name, char** value) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    long long size = calls.readAttribute(calls.state, fd, name, nullptr, 0);
    if (size < 0) return -1;
    std::free(*value);
    *value = static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1));
    if (*value == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    long long got =
        calls.readAttribute(calls.state, fd, name, *value, static_cast<std::size_t>(size));
    if (got >= 0 || errno != ERANGE) return got;
  }
  errno = ERANGE;
  return -1;
}

// Copies every extended attribute of `source` to `target`, the access ACL
// (system.posix_acl_access) among them, after the mode, which would
// otherwise rewrite the ACL's mask. An attribute that cannot be copied
// fails the replacement, rather than leave the new file with more or less
// access than the old; only a security label that the kernel gave the new
// file itself may differ.
int copyExtendedAttributes(int source, int target) {
  const ReplacementCalls& calls = replacementCalls();
  long long size = calls.listAttributes(calls.state, source, nullptr, 0);
  if (size < 0) return errno == ENOTSUP ? 0 : -1;
  if (size == 0) return 0;
  char* names = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
  if (names == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  size = calls.listAttributes(calls.state, source, names, static_cast<std::size_t>(size));
  int status = size < 0 ? -1 : 0;
  char* value = nullptr;
  for (long long at = 0; status == 0 && at < size;) {
    const char* name = names + at;
    at += static_cast<long long>(std::strlen(name)) + 1;
    if (std::strcmp(name, CAPABILITIES) == 0) continue;
    long long length = readAttribute(calls, source, name, &value);
    if (length < 0) {
      status = -1;
    } else if (calls.writeAttribute(calls.state, target, name, value,
                                    static_cast<std::size_t>(length)) != 0 &&
               std::strcmp(name, SELINUX_LABEL) != 0) {
      status = -1;
    }
  }
  int error = errno;
  std::free(value);
  std::free(names);
  errno = error;
  return status;
}
#else
int copyExtendedAttributes(int, int) { return 0; }
#endif

}  // namespace

// The owner first: a change of owner clears setuid and setgid, and the mode
// after it, then the attributes, which the mode would otherwise rewrite.
int takeOverAttributes(int fd, const struct stat& existing, int source, bool* refused) {
  const ReplacementCalls& calls = replacementCalls();
  struct stat made;
  if (::fstat(fd, &made) != 0) return -1;
  if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
      calls.changeOwner(calls.state, fd, existing.st_uid, existing.st_gid) != 0) {
    *refused = errno == EPERM;
    return -1;
  }
  auto mode = static_cast<unsigned>(existing.st_mode & KEPT_MODE_BITS);
  if (calls.changeMode(calls.state, fd, mode) != 0) return -1;
  return copyExtendedAttributes(source, fd);
}

}  // namespace qorven
