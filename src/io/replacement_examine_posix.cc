// What the output's path names on POSIX systems, as the decision asks it
// (io/replacement_policy.h): the entry examined once, without following
// it, through a descriptor of its directory, and a link's target found
// through /proc or by reading the links one at a time. replacement_posix.cc
// takes the way the decision gives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "io/replacement_calls.h"
#include "io/replacement_policy.h"
#include "io/replacement_posix.h"

namespace qorven {

namespace {

#ifdef O_PATH
constexpr int DIRECTORY_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

int examineLink(ExaminedOutput* output);
int examineOpened(ExaminedOutput* output);
const char* splitPath(const char* path, char (&directory)[PATH_MAX]);
bool appendOnly(int directory);

}  // namespace

// What the output's path names. The path itself is examined once, without
// following it, through a descriptor of its directory; an existing file is
// opened for writing, without emptying it, so that what the plain open
// would refuse is refused with its error.
int examineOutput(const char* path, ExaminedOutput* output) {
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
  if (S_ISLNK(entry.st_mode)) return examineLink(output);
  if (!S_ISREG(entry.st_mode)) {
    facts.entry = OUTPUT_NOT_REGULAR;
    return 0;
  }
  // O_NOFOLLOW keeps it the entry just examined, and O_NONBLOCK keeps a
  // FIFO put there since from holding the run.
  const ReplacementCalls& calls = replacementCalls();
  output->fd = calls.openExamined(calls.state, output->directory, name,
                                  O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (output->fd < 0) return -1;
  return examineOpened(output);
}

namespace {

bool findEntry(int fd, const struct stat& opened, char (&path)[PATH_MAX], int* directory,
               const char** name);
bool followLinkByHand(int directory, const char* name, const struct stat& opened,
                      char (&path)[PATH_MAX], int* found, const char** foundName);

// The output is a symbolic link: the kernel follows it, by its own rules
// (those for links in sticky directories among them), and the file it
// opens is what is written or replaced, in its own directory, found through
// /proc or by reading the links one at a time.
int examineLink(ExaminedOutput* output) {
  OutputFacts& facts = output->facts;
  facts.throughLink = true;
  const ReplacementCalls& calls = replacementCalls();
  output->fd = calls.openExamined(calls.state, output->directory, output->name,
                                  O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
  facts.entryFound = findEntry(output->fd, output->opened, output->targetName,
                               &output->targetDirectory, &targetName) ||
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
bool findEntry(int fd, const struct stat& opened, char (&path)[PATH_MAX], int* directory,
               const char** name) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ReplacementCalls& calls = replacementCalls();
  long long length = calls.readProcLink(calls.state, link, path, sizeof path - 1);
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
}  // namespace

}  // namespace qorven
