// The replacement of an output on POSIX systems, read from the top:
// openReplacement learns what the output's path names (examineOutput, in
// replacement_examine_posix.cc), asks the one decision (chooseOutputWay,
// io/replacement_policy.h) and takes the way it gives (takeWay): a
// temporary beside the output, the output written in place, or a refusal;
// commitReplacement and discardReplacement end it. The steps follow in the
// order they are taken. io/replacement.h says what is promised; the
// signals and the attributes a temporary takes over are in the files
// beside this one.
#include "io/replacement_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/replacement.h"
#include "io/replacement_calls.h"
#include "io/replacement_policy.h"

namespace qorven {

namespace {

// The temporary for "name" is ".name.qorven-XXXXXX"; a long name is cut so
// that the whole stays within the file system's limit for one name.
constexpr char TEMPORARY_MARK[] = ".qorven-";
constexpr std::size_t RANDOM_LENGTH = 6;
constexpr std::size_t KEPT_NAME_BYTES =
    NAME_LIMIT - 1 - (sizeof TEMPORARY_MARK - 1) - RANDOM_LENGTH;
constexpr int NAME_ATTEMPTS = 100;

int takeWay(Replacement& replacement, ExaminedOutput& output);
void releaseExamined(const Replacement& replacement, ExaminedOutput& output);
int commitInPlace(Replacement& replacement);
bool entryUnchanged(const Replacement& replacement);
int commitNew(const Replacement& replacement);
void closeReplacement(Replacement& replacement);
int closeFailing(int fd);

}  // namespace

int openReplacement(Replacement& replacement, const char* path) {
  startAnew(replacement);
  ExaminedOutput output;
  int fd = -1;
  if (examineOutput(path, &output) == 0) {
    fd = takeWay(replacement, output);
  } else if (output.fd >= 0) {
    closeFailing(output.fd);
  }
  releaseExamined(replacement, output);
  return fd;
}

int commitReplacement(Replacement& replacement) {
  if (replacement.temporaryPath[0] == '\0') return commitInPlace(replacement);
  BlockedSignals blocked;
  const ReplacementCalls& calls = replacementCalls();
  int status = 0;
  int error = 0;
  if (!replacement.replacesExisting) {
    status = commitNew(replacement);
    if (status == -1) error = errno;
  } else if (!entryUnchanged(replacement)) {
    status = REPLACEMENT_CHANGED;
  } else if (calls.rename(calls.state, replacement.directory, replacement.temporaryPath,
                          replacement.targetPath) != 0) {
    status = -1;
    error = errno;
  }
  if (status != 0) ::unlinkat(replacement.directory, replacement.temporaryPath, 0);
  removeCleanup(status == 0);
  closeReplacement(replacement);
  errno = error;
  return status;
}

void discardReplacement(Replacement& replacement) {
  if (replacement.temporaryPath[0] == '\0') {
    closeReplacement(replacement);
    return;
  }
  BlockedSignals blocked;
  ::unlinkat(replacement.directory, replacement.temporaryPath, 0);
  removeCleanup(false);
  closeReplacement(replacement);
}

namespace {

// The way for the output examined, taken. A temporary that cannot be made
// leaves a second decision: written in place, or refused.
int writeInPlace(Replacement& replacement, int fd);
int openInPlace(Replacement& replacement, int directory, const char* name);
int makeTemporary(Replacement& replacement, const ExaminedOutput& output,
                  const struct stat* existing, int source, bool* refused);

int takeWay(Replacement& replacement, ExaminedOutput& output) {
  OutputWay way = chooseOutputWay(output.facts);
  if (way == OUTPUT_BY_TEMPORARY) {
    bool refused = false;
    const struct stat* existing = output.fd >= 0 ? &output.opened : nullptr;
    int temporary = makeTemporary(replacement, output, existing, output.fd, &refused);
    if (temporary >= 0) return temporary;
    way = wayWithoutTemporary(output.facts, refused);
  }
  if (way == OUTPUT_REFUSED || refusesInPlace(replacement)) {
    return output.fd >= 0 ? closeFailing(output.fd) : -1;
  }
  if (output.fd >= 0) return writeInPlace(replacement, output.fd);
  return openInPlace(replacement, output.directory, output.name);
}

// Closes what examineOutput opened and the replacement does not hold.
void releaseExamined(const Replacement& replacement, ExaminedOutput& output) {
  int error = errno;
  if (output.pathDirectory >= 0 && output.pathDirectory != replacement.directory) {
    ::close(output.pathDirectory);
  }
  if (output.targetDirectory >= 0 && output.targetDirectory != replacement.directory) {
    ::close(output.targetDirectory);
  }
  errno = error;
}

// A name of RANDOM_LENGTH letters and digits, new for each call; O_EXCL,
// not the name, is what keeps the temporary the run's own.
void randomPart(char* out) {
  static std::uint64_t counter = 0;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t state =
      static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
      (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15u);
  constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (std::size_t i = 0; i < RANDOM_LENGTH; ++i) {
    state ^= state >> 30;
    state *= 0xBF58476D1CE4E5B9u;
    state ^= state >> 27;
    out[i] = LETTERS[state % (sizeof LETTERS - 1)];
  }
}

void temporaryNameFor(const char* name, char (&temporary)[NAME_LIMIT + 1]) {
  std::size_t length = std::strlen(name);
  int kept = static_cast<int>(length < KEPT_NAME_BYTES ? length : KEPT_NAME_BYTES);
  auto used = static_cast<std::size_t>(
      std::snprintf(temporary, sizeof temporary, ".%.*s%s", kept, name, TEMPORARY_MARK));
  randomPart(temporary + used);
  temporary[used + RANDOM_LENGTH] = '\0';
}

// Makes the temporary beside the output examined, with the attributes of
// `existing` (open as `source`) when it replaces a file, or as a new file
// gets them. On failure `*refused` tells whether the directory took no new
// file, or the file its owner, by permission.
int makeTemporary(Replacement& replacement, const ExaminedOutput& output,
                  const struct stat* existing, int source, bool* refused) {
  int directory = output.directory;
  const char* name = output.name;
  *refused = false;
  const ReplacementCalls& calls = replacementCalls();
  char temporary[NAME_LIMIT + 1];
  BlockedSignals blocked;
  int fd = -1;
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    temporaryNameFor(name, temporary);
    // A replacement starts private and takes the old file's bits; a new
    // output gets what the plain open would give it: 0666 less the umask,
    // or the directory's default ACL.
    fd = calls.createTemporary(calls.state, directory, temporary,
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                               existing != nullptr ? 0600 : 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    *refused = errno == EACCES || errno == EPERM || errno == EROFS;
    return -1;
  }
  installCleanup(directory, temporary);
  if (existing != nullptr && takeOverAttributes(fd, *existing, source, refused) != 0) {
    int error = errno;
    ::close(fd);
    // A temporary that cannot be removed fails the run with the reason,
    // rather than be left behind by a run written in place; the message
    // names it, as it is what is left.
    if (::unlinkat(directory, temporary, 0) != 0) {
      error = errno;
      *refused = false;
      int directoryLength = static_cast<int>(name - output.namedIn);
      std::snprintf(replacement.leftBehind, sizeof replacement.leftBehind, "%.*s%s",
                    directoryLength, output.namedIn, temporary);
    }
    removeCleanup(false);
    errno = error;
    return -1;
  }
  replacement.directory = directory;
  std::snprintf(replacement.temporaryPath, sizeof replacement.temporaryPath, "%s", temporary);
  std::snprintf(replacement.targetPath, sizeof replacement.targetPath, "%s", name);
  replacement.replacesExisting = existing != nullptr;
  replacement.replaced = source;
  if (existing != nullptr) {
    replacement.device = static_cast<std::uint64_t>(existing->st_dev);
    replacement.file = static_cast<std::uint64_t>(existing->st_ino);
  }
  return fd;
}

// Whether a lock call failed because the file system offers no such lock.
bool lockUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// Takes the run's turn on a file written in place: flock, or where the file
// system offers none (ENOLCK, as some network file systems answer), an
// open-file-description lock of fcntl, which goes with the descriptor as
// flock's does. Where neither can be taken the run refuses with ENOLCK
// rather than mix its bytes with another run's.
int lockInPlace(int fd) {
  const ReplacementCalls& calls = replacementCalls();
  int error = 0;
  while (error == 0) {
    if (calls.lockFile(calls.state, fd) == 0) return 0;
    if (errno != EINTR) error = errno;
  }
  if (!lockUnsupported(error)) {
    errno = error;
    return -1;
  }
#ifdef F_OFD_SETLKW
  for (error = 0; error == 0;) {
    if (calls.lockRange(calls.state, fd) == 0) return 0;
    if (errno != EINTR) error = errno;
  }
  if (!lockUnsupported(error)) {
    errno = error;
    return -1;
  }
#endif
  errno = ENOLCK;
  return -1;
}

// The output itself takes the bytes, through a descriptor the kernel opened
// by the plain open's rules. A regular file is locked before it is emptied,
// so that concurrent runs writing it in place take turns and leave one
// run's whole file; the lock goes with the descriptor at close.
int writeInPlace(Replacement& replacement, int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return closeFailing(fd);
  struct stat status;
  if (::fstat(fd, &status) != 0) return closeFailing(fd);
  if (!S_ISREG(status.st_mode)) return fd;
  if (lockInPlace(fd) != 0) return closeFailing(fd);
  // Held until the commit, which asks whether the file still has a name:
  // one that another run replaced meanwhile took these bytes nowhere.
  replacement.inPlace = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (replacement.inPlace < 0) return closeFailing(fd);
  ignoreFileSizeSignal();
  if (::ftruncate(fd, 0) != 0) {
    int error = errno;
    ::close(replacement.inPlace);
    replacement.inPlace = -1;
    restoreFileSizeSignal();
    errno = error;
    return closeFailing(fd);
  }
  return fd;
}

// Opens, or creates, `name` in `directory` as the plain open does,
// following a link by the kernel's rules.
int openInPlace(Replacement& replacement, int directory, const char* name) {
  int fd = ::openat(directory, name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  return fd < 0 ? -1 : writeInPlace(replacement, fd);
}

int closeFailing(int fd) {
  int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

// Whether the output's entry still is the file whose attributes the
// temporary took, and that file still its only name: a hard link made
// meanwhile would keep the old bytes under the other name.
bool entryUnchanged(const Replacement& replacement) {
  const ReplacementCalls& calls = replacementCalls();
  struct stat entry;
  struct stat replaced;
  return calls.examineTarget(calls.state, replacement.directory, replacement.targetPath, &entry) ==
             0 &&
         static_cast<std::uint64_t>(entry.st_dev) == replacement.device &&
         static_cast<std::uint64_t>(entry.st_ino) == replacement.file &&
         ::fstat(replacement.replaced, &replaced) == 0 && replaced.st_nlink == 1;
}

// A new output takes its name only while the name is free: a file, link or
// directory that someone made there during the run is theirs, and a rename
// over it would take it away. The rename that refuses to replace, or,
// where the file system has none, a link to the name, which refuses as
// well, then the temporary's name removed; both fail with EEXIST when the
// name is taken, which the run reports as a replaced output.
int commitNew(const Replacement& replacement) {
  const int directory = replacement.directory;
  const char* temporary = replacement.temporaryPath;
  const char* target = replacement.targetPath;
  const ReplacementCalls& calls = replacementCalls();
  if (calls.renameNoReplace(calls.state, directory, temporary, target) == 0) return 0;
  if (errno == EEXIST) return REPLACEMENT_CHANGED;
  if (!noReplaceUnsupported(errno)) return -1;
  if (calls.link(calls.state, directory, temporary, target) == 0) {
    // The output is in place; a temporary's name that stays is a second
    // name of the same complete file, never a partial output.
    ::unlinkat(directory, temporary, 0);
    return 0;
  }
  if (errno == EEXIST) return REPLACEMENT_CHANGED;
  if (errno != EPERM && !noReplaceUnsupported(errno)) return -1;
  // A file system with neither (no hard links): the name is looked at just
  // before the rename, which leaves a window of one system call.
  struct stat entry;
  if (::fstatat(directory, target, &entry, AT_SYMLINK_NOFOLLOW) == 0) return REPLACEMENT_CHANGED;
  if (errno != ENOENT) return -1;
  return calls.rename(calls.state, directory, temporary, target) == 0 ? 0 : -1;
}

void closeReplacement(Replacement& replacement) {
  if (replacement.directory >= 0) ::close(replacement.directory);
  if (replacement.replaced >= 0) ::close(replacement.replaced);
  if (replacement.inPlace >= 0) ::close(replacement.inPlace);
  if (replacement.inPlace >= 0) restoreFileSizeSignal();
  startAnew(replacement);
}

// A file written in place must still have a name once written: when every
// name it had was replaced or removed meanwhile, its bytes are nowhere.
int commitInPlace(Replacement& replacement) {
  struct stat written;
  int status = ::fstat(replacement.inPlace, &written) == 0 && written.st_nlink == 0
                   ? REPLACEMENT_CHANGED
                   : 0;
  closeReplacement(replacement);
  errno = 0;
  return status;
}

}  // namespace

}  // namespace qorven
