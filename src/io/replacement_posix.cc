// The replacement of an output on POSIX systems, read from the top:
// openReplacement learns what the output's path names (examineOutput), asks
// the one decision (chooseOutputWay, io/replacement_policy.h) and takes the
// way it gives (takeWay): a temporary beside the output, the output written
// in place, or a refusal; commitReplacement and discardReplacement end it.
// The steps follow in the order they are taken. io/replacement.h says what
// is promised; the signals and the attributes a temporary takes over are in
// the two files beside this one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/replacement.h"
#include "io/replacement_policy.h"
#include "io/replacement_posix.h"

namespace qorven {

namespace {

// The temporary for "name" is ".name.qorven-XXXXXX"; a long name is cut so
// that the whole stays within the file system's limit for one name.
constexpr char TEMPORARY_MARK[] = ".qorven-";
constexpr std::size_t RANDOM_LENGTH = 6;
constexpr std::size_t KEPT_NAME_BYTES =
    NAME_LIMIT - 1 - (sizeof TEMPORARY_MARK - 1) - RANDOM_LENGTH;
constexpr int NAME_ATTEMPTS = 100;

#ifdef O_PATH
constexpr int DIRECTORY_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// What examineOutput learns of the output: the facts the decision asks for,
// and where its way is taken.
struct ExaminedOutput {
  OutputFacts facts;
  // The directory the output's entry is in, and its name there: through a
  // link whose target's entry was found, the target's.
  int directory = AT_FDCWD;
  const char* name = nullptr;
  // The path `name` stands at the end of (the output's path, or the
  // target's as /proc gave it): what comes before `name` there is the
  // directory as a message names it.
  const char* namedIn = nullptr;
  int pathDirectory = -1;    // the directory named by the path, opened here
  int targetDirectory = -1;  // the directory of a link's target, opened here
  char targetName[PATH_MAX];
  // The output open for writing by the plain open's rules, once examined
  // (an existing file, or what a link leads to), else -1; `opened` its status.
  int fd = -1;
  struct stat opened;
};

int examineOutput(const Replacement& replacement, const char* path, ExaminedOutput* output);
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
  if (examineOutput(replacement, path, &output) == 0) {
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
  const ReplacementFaults& faults = faultsOf(replacement);
  if (faults.beforeCommit != nullptr) faults.beforeCommit(faults.commitContext);
  int status = 0;
  int error = 0;
  if (!replacement.replacesExisting) {
    status = commitNew(replacement);
    if (status == -1) error = errno;
  } else if (!entryUnchanged(replacement)) {
    status = REPLACEMENT_CHANGED;
  } else if (::renameat(replacement.directory, replacement.temporaryPath, replacement.directory,
                        replacement.targetPath) != 0) {
    status = -1;
    error = errno;
  }
  if (status != 0) ::unlinkat(replacement.directory, replacement.temporaryPath, 0);
  removeCleanup(status == 0);
  if (status == 0 && faults.afterRename != nullptr) faults.afterRename();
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

// What the output's path names. The path itself is examined once, without
// following it, through a descriptor of its directory; an existing file is
// opened for writing, without emptying it, so that what the plain open
// would refuse is refused with its error.
int examineLink(const Replacement& replacement, ExaminedOutput* output);
int examineOpened(ExaminedOutput* output);
const char* splitPath(const char* path, char (&directory)[PATH_MAX]);
bool appendOnly(int directory);

int examineOutput(const Replacement& replacement, const char* path, ExaminedOutput* output) {
  OutputFacts& facts = output->facts;
  output->name = path;
  output->namedIn = path;
  // Whatever is named under /dev is a device's, and a path with no last
  // name is no file: the plain open has the last word on both.
  if (std::strncmp(path, "/dev/", 5) == 0 || path[0] == '\0') {
    facts.entry = OUTPUT_NOT_REGULAR;
    return 0;
  }
  if (std::strlen(path) >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char directoryPath[PATH_MAX];
  const char* name = splitPath(path, directoryPath);
  if (name[0] == '\0') {
    facts.entry = OUTPUT_NOT_REGULAR;
    return 0;
  }
  output->pathDirectory = ::open(directoryPath, DIRECTORY_FLAGS);
  if (output->pathDirectory < 0) return -1;
  output->directory = output->pathDirectory;
  output->name = name;
  struct stat entry;
  if (::fstatat(output->directory, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return -1;
    facts.entry = OUTPUT_MISSING;
    facts.appendOnlyDirectory = appendOnly(output->directory);
    return 0;
  }
  if (S_ISLNK(entry.st_mode)) return examineLink(replacement, output);
  if (!S_ISREG(entry.st_mode)) {
    facts.entry = OUTPUT_NOT_REGULAR;
    return 0;
  }
  // O_NOFOLLOW keeps it the entry just examined, and O_NONBLOCK keeps a
  // FIFO put there since from holding the run.
  const ReplacementFaults& faults = faultsOf(replacement);
  if (faults.afterExamine != nullptr) faults.afterExamine();
  output->fd =
      ::openat(output->directory, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (output->fd < 0) return -1;
  return examineOpened(output);
}

bool findEntry(int fd, const struct stat& opened, const ReplacementFaults& faults,
               char (&path)[PATH_MAX], int* directory, const char** name);
bool followLinkByHand(int directory, const char* name, const struct stat& opened,
                      char (&path)[PATH_MAX], int* found, const char** foundName);

// The output is a symbolic link: the kernel follows it, by its own rules
// (those for links in sticky directories among them), and the file it
// opens is what is written or replaced, in its own directory, found through
// /proc or by reading the links one at a time.
int examineLink(const Replacement& replacement, ExaminedOutput* output) {
  OutputFacts& facts = output->facts;
  facts.throughLink = true;
  output->fd =
      ::openat(output->directory, output->name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (output->fd < 0) {
    // A dangling link: the plain open creates its target. A FIFO with no
    // reader yet: the plain open waits for one.
    if (errno == ENOENT) facts.entry = OUTPUT_DANGLING_LINK;
    if (errno == ENXIO) facts.entry = OUTPUT_NOT_REGULAR;
    return errno == ENOENT || errno == ENXIO ? 0 : -1;
  }
  if (::fstat(output->fd, &output->opened) != 0) return -1;
  if (!S_ISREG(output->opened.st_mode) || output->opened.st_nlink > 1) return examineOpened(output);
  const char* targetName = nullptr;
  facts.entryFound = findEntry(output->fd, output->opened, faultsOf(replacement),
                               output->targetName, &output->targetDirectory, &targetName) ||
                     followLinkByHand(output->directory, output->name, output->opened,
                                      output->targetName, &output->targetDirectory, &targetName);
  // Where neither leads to the file's entry (a link changed meanwhile), it
  // is written in place, as the plain open would write it.
  if (!facts.entryFound) return examineOpened(output);
  output->directory = output->targetDirectory;
  output->name = targetName;
  output->namedIn = output->targetName;
  return examineOpened(output);
}

bool mountPoint(int directory, const char* name);

// The file open as `fd`, as the decision sees it. Every name of a file with
// several links must see the new bytes; where no temporary can take the
// file's place (an append-only directory, a mount point), that is known
// now, before any byte is written.
int examineOpened(ExaminedOutput* output) {
  OutputFacts& facts = output->facts;
  if (::fstat(output->fd, &output->opened) != 0) return -1;
  if (!S_ISREG(output->opened.st_mode)) {
    facts.entry = OUTPUT_NOT_REGULAR;
    return 0;
  }
  facts.entry = OUTPUT_REGULAR;
  facts.severalLinks = output->opened.st_nlink > 1;
  // Written in place whatever the directory is: no need to ask it.
  if (facts.severalLinks || (facts.throughLink && !facts.entryFound)) return 0;
  facts.appendOnlyDirectory = appendOnly(output->directory);
  facts.mountPoint = mountPoint(output->directory, output->name);
  return 0;
}

// Splits `path` into its directory, "." when it has none, and its last name.
const char* splitPath(const char* path, char (&directory)[PATH_MAX]) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::snprintf(directory, sizeof directory, ".");
    return path;
  }
  int length = slash == path ? 1 : static_cast<int>(slash - path);
  std::snprintf(directory, sizeof directory, "%.*s", length, path);
  return slash + 1;
}

// The directory entry of the regular file open as `fd`, with one link: read
// back from /proc, then held to the same inode, so the entry is the file's
// only one. False where that cannot be learnt.
bool findEntry(int fd, const struct stat& opened, const ReplacementFaults& faults,
               char (&path)[PATH_MAX], int* directory, const char** name) {
  if (faults.withoutProc) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = ::readlink(link, path, sizeof path - 1);
  if (length <= 0 || path[0] != '/') return false;
  path[length] = '\0';
  char directoryPath[PATH_MAX];
  *name = splitPath(path, directoryPath);
  *directory = ::open(directoryPath, DIRECTORY_FLAGS);
  if (*directory < 0) return false;
  struct stat entry;
  if (::fstatat(*directory, *name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
      entry.st_dev == opened.st_dev && entry.st_ino == opened.st_ino) {
    return true;
  }
  ::close(*directory);
  *directory = -1;  // the caller closes what it is given, and only that
  return false;
}

// The longest chain of links followed by hand, as the kernel's own limit.
constexpr int LINK_STEPS = 40;

// The entry of the regular file open as `fd`, with one link, found without
// /proc (not mounted, or the file's path longer than PATH_MAX): the link
// `name` in `directory` read one link at a time, each step's directory
// opened from the one before, so that no longer path is ever formed; the
// last entry held to the file's device and inode. False where that cannot
// be learnt.
bool followLinkByHand(int directory, const char* name, const struct stat& opened,
                      char (&path)[PATH_MAX], int* found, const char** foundName) {
  int current = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
  char entry[NAME_LIMIT + 1];
  std::snprintf(entry, sizeof entry, "%s", name);
  for (int step = 0; current >= 0 && step < LINK_STEPS; ++step) {
    ssize_t length = ::readlinkat(current, entry, path, sizeof path - 1);
    if (length <= 0) break;
    path[length] = '\0';
    char directoryPath[PATH_MAX];
    const char* last = splitPath(path, directoryPath);
    int next = ::openat(current, directoryPath, DIRECTORY_FLAGS);
    ::close(current);
    current = next;
    if (current < 0 || last[0] == '\0' || std::strlen(last) > NAME_LIMIT) break;
    std::snprintf(entry, sizeof entry, "%s", last);
    struct stat status;
    if (::fstatat(current, entry, &status, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (S_ISLNK(status.st_mode)) continue;
    if (status.st_dev != opened.st_dev || status.st_ino != opened.st_ino) break;
    std::snprintf(path, sizeof path, "%s", entry);
    *found = current;
    *foundName = path;
    return true;
  }
  if (current >= 0) ::close(current);
  return false;
}

// Whether `directory` is append-only: a file can be made in it, but no name
// ever removed or renamed away, so a temporary could neither take the
// output's place nor be removed after a failure.
bool appendOnly(int directory) {
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
  int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool keeps = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
  ::close(fd);
  return keeps;
#else
  (void)directory;
  return false;
#endif
}

// Whether `name` in `directory` is a mount point, as a file bind-mounted
// there is: a rename over it fails (EBUSY), and only once the whole
// temporary has been written.
bool mountPoint(int directory, const char* name) {
#if defined(__linux__) && defined(STATX_MNT_ID)
  struct statx mounted;
  struct statx parent;
  if (::statx(directory, name, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &mounted) == 0 &&
      ::statx(directory, ".", 0, STATX_MNT_ID, &parent) == 0 &&
      (mounted.stx_mask & parent.stx_mask & STATX_MNT_ID) != 0 && parent.stx_mnt_id != 0) {
    return mounted.stx_mnt_id != parent.stx_mnt_id;
  }
#endif
  // Without mount ids, a mount of another file system still shows.
  struct stat entry;
  struct stat parentStatus;
  return ::fstatat(directory, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(directory, &parentStatus) == 0 && entry.st_dev != parentStatus.st_dev;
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
  const ReplacementFaults& faults = faultsOf(replacement);
  char temporary[NAME_LIMIT + 1];
  BlockedSignals blocked;
  int fd = -1;
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    temporaryNameFor(name, temporary);
    if (faults.temporaryError != 0) {
      errno = faults.temporaryError;
      break;
    }
    // A replacement starts private and takes the old file's bits; a new
    // output gets what the plain open would give it: 0666 less the umask,
    // or the directory's default ACL.
    if (faults.beforeTemporary != nullptr) faults.beforeTemporary(temporary);
    fd = ::openat(directory, temporary,
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                  existing != nullptr ? 0600 : 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    *refused = errno == EACCES || errno == EPERM || errno == EROFS;
    return -1;
  }
  installCleanup(directory, temporary);
  if (faults.afterTemporary != nullptr) faults.afterTemporary(directory, temporary);
  if (existing != nullptr && takeOverAttributes(fd, *existing, source, faults, refused) != 0) {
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
int lockInPlace(int fd, const ReplacementFaults& faults) {
  int error = faults.lockError;
  while (error == 0) {
    if (::flock(fd, LOCK_EX) == 0) return 0;
    if (errno != EINTR) error = errno;
  }
  if (!lockUnsupported(error)) {
    errno = error;
    return -1;
  }
#ifdef F_OFD_SETLKW
  error = faults.rangeLockError;
  while (error == 0) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLKW, &whole) == 0) return 0;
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
  if (lockInPlace(fd, faultsOf(replacement)) != 0) return closeFailing(fd);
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
  struct stat entry;
  struct stat replaced;
  return ::fstatat(replacement.directory, replacement.targetPath, &entry, AT_SYMLINK_NOFOLLOW) ==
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
bool noReplaceUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

int commitNew(const Replacement& replacement) {
  const int directory = replacement.directory;
  const char* temporary = replacement.temporaryPath;
  const char* target = replacement.targetPath;
#if defined(__linux__) && defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
  if (!faultsOf(replacement).withoutNoReplace) {
    if (::syscall(SYS_renameat2, directory, temporary, directory, target, RENAME_NOREPLACE) == 0) {
      return 0;
    }
    if (errno == EEXIST) return REPLACEMENT_CHANGED;
    if (!noReplaceUnsupported(errno)) return -1;
  }
#endif
  if (::linkat(directory, temporary, directory, target, 0) == 0) {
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
  return ::renameat(directory, temporary, directory, target) == 0 ? 0 : -1;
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
