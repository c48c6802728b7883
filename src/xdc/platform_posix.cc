// The platform layer on POSIX systems: the file calls, and the atomic
// replacement of an output with its temporary, cleaned up on signals.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xdc/platform.h"
#include "xdc/replacement.h"

namespace qorven {

int platformOpenRead(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

int platformCreate(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

ssize_t platformRead(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }

ssize_t platformWrite(int fd, const void* bytes, std::size_t count) {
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

namespace {

constexpr const char* TEMPORARY_SUFFIX = ".qorven-XXXXXX";
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

// What a signal handler must reach: it can use neither the heap nor the
// caller's objects, so the temporary's name is kept here while it exists.
char signalTemporary[PATH_MAX];
struct sigaction savedActions[SIGNAL_COUNT];
bool handlersInstalled[SIGNAL_COUNT];

extern "C" void removeTemporaryAndDie(int signal) {
  ::unlink(signalTemporary);
  // The handler was installed to run once: this raise takes the default
  // action as soon as the handler returns.
  ::raise(signal);
}

// Installs the cleanup for each signal that is not ignored: a signal that
// was ignored when the run started stays ignored.
void installCleanup(const char* temporary) {
  std::snprintf(signalTemporary, sizeof signalTemporary, "%s", temporary);
  for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) {
    struct sigaction current;
    handlersInstalled[i] = false;
    if (::sigaction(CLEANUP_SIGNALS[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction cleanup {};
    cleanup.sa_handler = removeTemporaryAndDie;
    cleanup.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&cleanup.sa_mask);
    handlersInstalled[i] = ::sigaction(CLEANUP_SIGNALS[i], &cleanup, &savedActions[i]) == 0;
  }
}

void removeCleanup() {
  for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) {
    if (handlersInstalled[i]) ::sigaction(CLEANUP_SIGNALS[i], &savedActions[i], nullptr);
    handlersInstalled[i] = false;
  }
  signalTemporary[0] = '\0';
}

// Signals held back while the temporary and its cleanup come and go, so
// that none can leave a temporary behind without a handler to remove it.
struct BlockedSignals {
  sigset_t saved;
  BlockedSignals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : CLEANUP_SIGNALS) sigaddset(&blocked, signal);
    ::sigprocmask(SIG_BLOCK, &blocked, &saved);
  }
  ~BlockedSignals() { ::sigprocmask(SIG_SETMASK, &saved, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
};

int openInPlace(const char* path) { return platformCreate(path); }

// The temporary's name for `target`: ".<name>.qorven-XXXXXX" in the same
// directory. False when it does not fit.
bool temporaryNameFor(const char* target, char (&temporary)[PATH_MAX]) {
  const char* slash = std::strrchr(target, '/');
  int directory = slash == nullptr ? 0 : static_cast<int>(slash - target + 1);
  const char* name = target + directory;
  int length = std::snprintf(temporary, sizeof temporary, "%.*s.%s%s", directory, target, name,
                             TEMPORARY_SUFFIX);
  return length > 0 && static_cast<std::size_t>(length) < sizeof temporary;
}

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Whether the temporary may stand in for what `path` names now, and where
// it is to be renamed to then. -1 with errno set when the path cannot be
// examined for a reason other than not existing.
int chooseTarget(const char* path, struct stat* existing, bool* exists, char (&target)[PATH_MAX]) {
  *exists = false;
  target[0] = '\0';
  if (std::strncmp(path, "/dev/", 5) == 0 || path[0] == '\0') return 0;
  if (::stat(path, existing) == 0) {
    if (!S_ISREG(existing->st_mode) || existing->st_nlink > 1) return 0;
    if (::realpath(path, target) == nullptr) {
      target[0] = '\0';
      return 0;
    }
    *exists = true;
    return 0;
  }
  if (errno != ENOENT) return -1;
  struct stat link;
  // A dangling link: the in-place open creates its target, as it always did.
  if (::lstat(path, &link) == 0) return 0;
  std::snprintf(target, PATH_MAX, "%s", path);
  return 0;
}

// Gives the temporary what the output has: its permission bits, and its
// owner and group where they differ. False when the run cannot do that.
bool takeOverAttributes(int fd, const struct stat& existing) {
  if (::fchmod(fd, existing.st_mode & 07777) != 0) return false;
  struct stat made;
  if (::fstat(fd, &made) != 0) return false;
  if (made.st_uid == existing.st_uid && made.st_gid == existing.st_gid) return true;
  return ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
}

}  // namespace

int openReplacement(Replacement& replacement, const char* path) {
  replacement = Replacement{};
  struct stat existing {};
  bool exists = false;
  char target[PATH_MAX];
  if (chooseTarget(path, &existing, &exists, target) != 0) return -1;
  char temporary[PATH_MAX];
  if (target[0] == '\0' || std::strlen(path) >= PATH_MAX || !temporaryNameFor(target, temporary)) {
    return openInPlace(path);
  }
  BlockedSignals blocked;
  int fd = ::mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) return openInPlace(path);
  bool usable =
      exists ? takeOverAttributes(fd, existing) : ::fchmod(fd, 0666 & ~currentUmask()) == 0;
  if (!usable) {
    ::close(fd);
    ::unlink(temporary);
    return openInPlace(path);
  }
  std::memcpy(replacement.temporaryPath, temporary, sizeof temporary);
  std::memcpy(replacement.targetPath, target, sizeof target);
  installCleanup(temporary);
  return fd;
}

int commitReplacement(Replacement& replacement) {
  if (replacement.temporaryPath[0] == '\0') return 0;
  BlockedSignals blocked;
  int status = ::rename(replacement.temporaryPath, replacement.targetPath);
  int error = errno;
  if (status != 0) ::unlink(replacement.temporaryPath);
  removeCleanup();
  replacement = Replacement{};
  errno = error;
  return status;
}

void discardReplacement(Replacement& replacement) {
  if (replacement.temporaryPath[0] == '\0') return;
  BlockedSignals blocked;
  ::unlink(replacement.temporaryPath);
  removeCleanup();
  replacement = Replacement{};
}

}  // namespace qorven
