// The platform layer on POSIX systems: the file calls, and the atomic
// replacement of an output with its temporary, cleaned up on signals
// (io/replacement.h says what is promised; this file says how).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/platform.h"
#include "io/replacement.h"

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

namespace {

#ifdef NAME_MAX
constexpr std::size_t NAME_LIMIT = NAME_MAX;
#else
constexpr std::size_t NAME_LIMIT = 255;
#endif

// The temporary for "name" is ".name.qorven-XXXXXX"; a long name is cut so
// that the whole stays within the file system's limit for one name.
constexpr char TEMPORARY_MARK[] = ".qorven-";
constexpr std::size_t RANDOM_LENGTH = 6;
constexpr std::size_t KEPT_NAME_BYTES =
    NAME_LIMIT - 1 - (sizeof TEMPORARY_MARK - 1) - RANDOM_LENGTH;
constexpr int NAME_ATTEMPTS = 100;

// The permission bits a replacement takes over: never setuid or setgid,
// which would hand the old file's privileges to new contents.
constexpr mode_t KEPT_MODE_BITS = 01777;

#ifdef O_PATH
constexpr int DIRECTORY_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Every signal whose default action ends the process, apart from SIGKILL
// and SIGSTOP, which cannot be caught, and SIGXFSZ, which is ignored while a
// temporary exists so that a write beyond the file-size limit fails with
// EFBIG and is reported. The real-time signals are added at run time.
constexpr int CLEANUP_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

#ifdef NSIG
constexpr int SIGNAL_LIMIT = NSIG;
#else
constexpr int SIGNAL_LIMIT = 65;
#endif

sigset_t cleanupSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : CLEANUP_SIGNALS) sigaddset(&set, signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && signal < SIGNAL_LIMIT; ++signal) {
    sigaddset(&set, signal);
  }
#endif
  return set;
}

// glibc and musl keep the signals between 31 and SIGRTMIN for their own
// threads and refuse them to sigaction and sigprocmask; sent from outside,
// they still end a process by default. On the Linux machines qorven is built
// for, the kernel's own calls reach them: a handler's action, read back from
// a signal the C library installed it on, is copied to them byte for byte
// (restorer included), and the mask is set with the kernel's own sigset.
#if defined(__linux__) && defined(SIGRTMIN) &&                                               \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
     defined(__s390x__))
#define QORVEN_RESERVED_SIGNALS 1
constexpr int FIRST_RESERVED_SIGNAL = 32;
// Room for the kernel's struct sigaction on every one of these machines.
struct KernelAction {
  alignas(16) unsigned char bytes[128];
};
constexpr std::size_t KERNEL_SET_BYTES = (SIGNAL_LIMIT - 1) / 8;
constexpr std::size_t WORD_BITS = 8 * sizeof(unsigned long);
struct KernelSet {
  unsigned long words[(SIGNAL_LIMIT - 1 + WORD_BITS - 1) / WORD_BITS];
};

bool isReserved(int signal) { return signal >= FIRST_RESERVED_SIGNAL && signal < SIGRTMIN; }

long kernelAction(int signal, const KernelAction* action, KernelAction* previous) {
  return ::syscall(SYS_rt_sigaction, signal, action, previous, KERNEL_SET_BYTES);
}

// Whether `action` ignores its signal: its handler comes first on each of
// these machines.
bool kernelIgnores(const KernelAction& action) {
  void (*handler)(int);
  std::memcpy(&handler, action.bytes, sizeof handler);
  return handler == SIG_IGN;
}
#endif

// What a signal handler must reach: it can use neither the heap nor the
// caller's objects, so the temporary's directory and name are kept here
// while it exists.
int signalDirectory = -1;
char signalTemporary[NAME_LIMIT + 1];
struct sigaction savedActions[SIGNAL_LIMIT];
bool handlersInstalled[SIGNAL_LIMIT];
// The signals a committed run ignores until it ends (see removeCleanup).
bool ignoredAfterCommit[SIGNAL_LIMIT];
#ifdef QORVEN_RESERVED_SIGNALS
KernelAction savedKernelActions[SIGNAL_LIMIT];
#endif

// Back to the default action, from inside the handler.
void restoreDefault(int signal) {
#ifdef QORVEN_RESERVED_SIGNALS
  if (isReserved(signal)) {
    KernelAction fallback{};  // all zero: SIG_DFL, no flags, an empty mask
    kernelAction(signal, &fallback, nullptr);
    return;
  }
#endif
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
}

// Not SA_RESETHAND: the kernel resets a one-shot handler as it takes the
// signal, before the handler's mask holds, so the same signal sent twice in
// a row (as timeout(1) and a shell's group kill send it) ended the run by
// its default action before the temporary was removed. Here the default
// action comes back only once the temporary is gone; the signal sent then
// is held back by the handler's mask until it returns, and ends the run.
extern "C" void removeTemporaryAndDie(int signal) {
  int error = errno;
  ::unlinkat(signalDirectory, signalTemporary, 0);
  restoreDefault(signal);
  // kill rather than raise: the C library refuses to raise its own signals.
  ::kill(::getpid(), signal);
  errno = error;
}

#ifdef QORVEN_RESERVED_SIGNALS
// Gives the reserved signals the action now installed on `model`, saving
// theirs; one ignored when the run started stays ignored.
void installReserved(int model, bool save) {
  KernelAction action;
  if (kernelAction(model, nullptr, &action) != 0) return;
  for (int signal = FIRST_RESERVED_SIGNAL; signal < SIGRTMIN; ++signal) {
    if (save) {
      KernelAction current;
      if (kernelAction(signal, nullptr, &current) != 0 || kernelIgnores(current)) continue;
      handlersInstalled[signal] = kernelAction(signal, &action, &savedKernelActions[signal]) == 0;
    } else if (handlersInstalled[signal]) {
      kernelAction(signal, &action, nullptr);
    }
  }
}
#endif

// Installs the cleanup for each terminating signal that is not ignored: a
// signal that was ignored when the run started stays ignored. Called with
// every such signal blocked.
void installCleanup(int directory, const char* temporary) {
  signalDirectory = directory;
  std::snprintf(signalTemporary, sizeof signalTemporary, "%s", temporary);
  sigset_t handled = cleanupSignals();
  struct sigaction cleanup {};
  cleanup.sa_handler = removeTemporaryAndDie;
  cleanup.sa_mask = handled;
  sigaddset(&cleanup.sa_mask, SIGXFSZ);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal = 1; signal < SIGNAL_LIMIT; ++signal) {
    handlersInstalled[signal] = false;
    bool cleans = sigismember(&handled, signal) == 1;
    if (!cleans && signal != SIGXFSZ) continue;
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    handlersInstalled[signal] =
        ::sigaction(signal, cleans ? &cleanup : &ignore, &savedActions[signal]) == 0;
  }
#ifdef QORVEN_RESERVED_SIGNALS
  // The model: SIGUSR1's action, made the cleanup for the moment if the run
  // started with it ignored.
  struct sigaction saved;
  bool borrowed = !handlersInstalled[SIGUSR1] && ::sigaction(SIGUSR1, &cleanup, &saved) == 0;
  installReserved(SIGUSR1, true);
  if (borrowed) ::sigaction(SIGUSR1, &saved, nullptr);
#endif
}

// Puts the actions back; called with the signals still blocked. Once the
// temporary has become the output, the run has done its work, and ending by
// a signal now would report a failure for a file that is in place: every
// terminating signal is then ignored until the process ends, which also
// drops one that arrived meanwhile. Ignoring them, rather than holding them
// back until the exit, keeps the last steps (closing the replaced file,
// which frees its blocks and may take milliseconds, then the report) free
// of any instant at which a signal could still take its default action.
void removeCleanup(bool committed) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal = 1; signal < SIGNAL_LIMIT; ++signal) {
    if (!handlersInstalled[signal]) continue;
#ifdef QORVEN_RESERVED_SIGNALS
    if (isReserved(signal)) continue;  // below, from a model
#endif
    if (committed && signal != SIGXFSZ) {
      ::sigaction(signal, &ignore, nullptr);
      ignoredAfterCommit[signal] = true;
    } else {
      ::sigaction(signal, &savedActions[signal], nullptr);
      handlersInstalled[signal] = false;
    }
  }
#ifdef QORVEN_RESERVED_SIGNALS
  for (int signal = FIRST_RESERVED_SIGNAL; signal < SIGRTMIN; ++signal) {
    if (!handlersInstalled[signal]) continue;
    if (committed) {
      struct sigaction saved;
      if (::sigaction(SIGUSR1, &ignore, &saved) == 0) {
        KernelAction ignored;
        if (kernelAction(SIGUSR1, nullptr, &ignored) == 0) kernelAction(signal, &ignored, nullptr);
        ::sigaction(SIGUSR1, &saved, nullptr);
      }
      ignoredAfterCommit[signal] = true;
    } else {
      kernelAction(signal, &savedKernelActions[signal], nullptr);
      handlersInstalled[signal] = false;
    }
  }
#endif
  signalDirectory = -1;
  signalTemporary[0] = '\0';
}

// Signals held back while the temporary and its cleanup come and go, and
// across the commit, so that none can leave a temporary behind without a
// handler to remove it, or end the run between the rename and its report.
struct BlockedSignals {
#ifdef QORVEN_RESERVED_SIGNALS
  KernelSet saved{};
  BlockedSignals() {
    sigset_t blocked = cleanupSignals();
    sigaddset(&blocked, SIGXFSZ);
    KernelSet set{};
    for (int signal = 1; signal < SIGNAL_LIMIT; ++signal) {
      if (sigismember(&blocked, signal) == 1 || isReserved(signal)) {
        auto bit = static_cast<std::size_t>(signal - 1);
        set.words[bit / WORD_BITS] |= 1UL << (bit % WORD_BITS);
      }
    }
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &set, &saved, KERNEL_SET_BYTES);
  }
  ~BlockedSignals() {
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &saved, nullptr, KERNEL_SET_BYTES);
  }
#else
  sigset_t saved;
  BlockedSignals() {
    sigset_t blocked = cleanupSignals();
    sigaddset(&blocked, SIGXFSZ);
    ::sigprocmask(SIG_BLOCK, &blocked, &saved);
  }
  ~BlockedSignals() { ::sigprocmask(SIG_SETMASK, &saved, nullptr); }
#endif
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
};

const ReplacementFaults NO_FAULTS;

const ReplacementFaults& faultsOf(const Replacement& replacement) {
  return replacement.faults != nullptr ? *replacement.faults : NO_FAULTS;
}

// Every field back to none, but the faults that the replacement's test
// handed down with it.
void startAnew(Replacement& replacement) {
  const ReplacementFaults* faults = replacement.faults;
  replacement = Replacement{};
  replacement.faults = faults;
}

int closeFailing(int fd) {
  int error = errno;
  ::close(fd);
  errno = error;
  return -1;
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

// A write in place past the file-size limit (ulimit -f) must fail with EFBIG
// and be reported, not end the run by SIGXFSZ: ignored from the lock to the
// commit, as it is while a temporary is written.
struct sigaction savedFileSizeAction;
bool fileSizeIgnored = false;

void ignoreFileSizeSignal() {
  if (fileSizeIgnored) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  fileSizeIgnored = ::sigaction(SIGXFSZ, &ignore, &savedFileSizeAction) == 0;
}

void restoreFileSizeSignal() {
  if (fileSizeIgnored) ::sigaction(SIGXFSZ, &savedFileSizeAction, nullptr);
  fileSizeIgnored = false;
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

#ifdef __linux__
constexpr char SELINUX_LABEL[] = "security.selinux";
// File capabilities grant privileges as setuid does; a change of owner drops
// them, and so does a replacement.
constexpr char CAPABILITIES[] = "security.capability";

// `*value` made to hold `name`'s value in `fd`: its size, or -1.
ssize_t readAttribute(int fd, const char* name, char** value) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return -1;
    std::free(*value);
    *value = static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1));
    if (*value == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    ssize_t got = ::fgetxattr(fd, name, *value, static_cast<std::size_t>(size));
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
  ssize_t size = ::flistxattr(source, nullptr, 0);
  if (size < 0) return errno == ENOTSUP ? 0 : -1;
  if (size == 0) return 0;
  char* names = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
  if (names == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  size = ::flistxattr(source, names, static_cast<std::size_t>(size));
  int status = size < 0 ? -1 : 0;
  char* value = nullptr;
  for (ssize_t at = 0; status == 0 && at < size;) {
    const char* name = names + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    if (std::strcmp(name, CAPABILITIES) == 0) continue;
    ssize_t length = readAttribute(source, name, &value);
    if (length < 0) {
      status = -1;
    } else if (::fsetxattr(target, name, value, static_cast<std::size_t>(length), 0) != 0 &&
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

// Gives the temporary what the replaced file has: its owner and group, its
// permission bits less setuid and setgid, and its extended attributes and
// ACL, all from `source`, the replaced file itself. -1 when any of them
// cannot be given; `*refused` then tells whether the owner or group could
// not be given by permission, as for a file of another user's that the run
// may write.
int takeOverAttributes(int fd, const struct stat& existing, int source,
                       const ReplacementFaults& faults, bool* refused) {
  struct stat made;
  if (::fstat(fd, &made) != 0) return -1;
  if (faults.prepareError != 0) {
    errno = faults.prepareError;
    return -1;
  }
  if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
      ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    *refused = errno == EPERM;
    return -1;
  }
  if (::fchmod(fd, existing.st_mode & KEPT_MODE_BITS) != 0) return -1;
  return copyExtendedAttributes(source, fd);
}

// Makes the temporary for `name` in `directory`, with the attributes of
// `existing` (open as `source`) when it replaces a file, or as a new file
// gets them. On failure `*refused` tells whether the directory took no new
// file, or the file its owner, by permission.
int makeTemporary(Replacement& replacement, int directory, const char* name,
                  const struct stat* existing, int source, bool* refused) {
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
  if (existing != nullptr && takeOverAttributes(fd, *existing, source, faults, refused) != 0) {
    int error = errno;
    ::close(fd);
    // A temporary that cannot be removed fails the run with the reason,
    // rather than be left behind by a run written in place.
    if (::unlinkat(directory, temporary, 0) != 0) {
      error = errno;
      *refused = false;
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

// `name` in `directory` names a regular file, open as `fd` for writing by
// the plain open's rules: it is replaced from a temporary, or written in
// place where that is the design. Takes `fd`, which a replacement holds
// until its commit.
int replaceExisting(Replacement& replacement, int directory, const char* name, int fd) {
  struct stat existing;
  if (::fstat(fd, &existing) != 0) return closeFailing(fd);
  // Every name of a file with several links must see the new bytes. Where
  // no temporary can take the file's place (an append-only directory, a
  // mount point), that is known now, before any byte is written, and the
  // file is written as the plain open would write it.
  if (!S_ISREG(existing.st_mode) || existing.st_nlink > 1 || appendOnly(directory) ||
      mountPoint(directory, name)) {
    return writeInPlace(replacement, fd);
  }
  bool refused = false;
  int temporary = makeTemporary(replacement, directory, name, &existing, fd, &refused);
  // A directory that takes no new file, or a file whose owner the run may
  // not give a new one, where the file itself may be written, is written as
  // the plain open would write it: the run can replace neither without
  // changing who has access.
  if (temporary < 0 && refused) return writeInPlace(replacement, fd);
  if (temporary < 0) return closeFailing(fd);
  return temporary;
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

// `name` in `directory` is a symbolic link: the kernel follows it, by its
// own rules (those for links in sticky directories among them), and the
// file it opened is what is written or replaced.
int openThroughLink(Replacement& replacement, int directory, const char* name) {
  int fd = ::openat(directory, name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A dangling link: the plain open creates its target. A FIFO with no
    // reader yet: the plain open waits for one.
    if (errno == ENOENT || errno == ENXIO) return openInPlace(replacement, directory, name);
    return -1;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0) return closeFailing(fd);
  char target[PATH_MAX];
  int targetDirectory = -1;
  const char* targetName = nullptr;
  // Where neither /proc nor the links themselves lead to the file's entry
  // (a link changed meanwhile), it is written in place, as the plain open
  // would write it.
  if (!S_ISREG(opened.st_mode) || opened.st_nlink > 1 ||
      (!findEntry(fd, opened, faultsOf(replacement), target, &targetDirectory, &targetName) &&
       !followLinkByHand(directory, name, opened, target, &targetDirectory, &targetName))) {
    return writeInPlace(replacement, fd);
  }
  int result = replaceExisting(replacement, targetDirectory, targetName, fd);
  if (replacement.directory != targetDirectory) ::close(targetDirectory);
  return result;
}

// The output `name` in `directory`, examined once, without following it.
int openEntry(Replacement& replacement, int directory, const char* name) {
  struct stat entry;
  if (::fstatat(directory, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return -1;
    // No temporary could be renamed to the new name either.
    if (appendOnly(directory)) return openInPlace(replacement, directory, name);
    bool refused = false;
    return makeTemporary(replacement, directory, name, nullptr, -1, &refused);
  }
  if (S_ISLNK(entry.st_mode)) return openThroughLink(replacement, directory, name);
  if (!S_ISREG(entry.st_mode)) return openInPlace(replacement, directory, name);
  // Opening the file for writing, without emptying it, refuses what the
  // plain open would refuse, with its error; O_NOFOLLOW keeps it the entry
  // just examined, and O_NONBLOCK keeps a FIFO put there since from
  // holding the run.
  const ReplacementFaults& faults = faultsOf(replacement);
  if (faults.afterExamine != nullptr) faults.afterExamine();
  int fd = ::openat(directory, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  return replaceExisting(replacement, directory, name, fd);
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

int openReplacement(Replacement& replacement, const char* path) {
  startAnew(replacement);
  if (std::strncmp(path, "/dev/", 5) == 0 || path[0] == '\0') {
    return openInPlace(replacement, AT_FDCWD, path);
  }
  if (std::strlen(path) >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char directoryPath[PATH_MAX];
  const char* name = splitPath(path, directoryPath);
  if (name[0] == '\0') return openInPlace(replacement, AT_FDCWD, path);
  int directory = ::open(directoryPath, DIRECTORY_FLAGS);
  if (directory < 0) return -1;
  int fd = openEntry(replacement, directory, name);
  if (replacement.directory != directory) {
    int error = errno;
    ::close(directory);
    errno = error;
  }
  return fd;
}

int commitReplacement(Replacement& replacement) {
  if (replacement.temporaryPath[0] == '\0') return commitInPlace(replacement);
  BlockedSignals blocked;
  const ReplacementFaults& faults = faultsOf(replacement);
  if (faults.beforeCommit != nullptr) faults.beforeCommit(faults.commitContext);
  int status = 0;
  int error = 0;
  if (replacement.replacesExisting && !entryUnchanged(replacement)) {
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

void restoreSignalsAfterCommit() {
  for (int signal = 1; signal < SIGNAL_LIMIT; ++signal) {
    if (!ignoredAfterCommit[signal]) continue;
#ifdef QORVEN_RESERVED_SIGNALS
    if (isReserved(signal)) {
      kernelAction(signal, &savedKernelActions[signal], nullptr);
    } else {
      ::sigaction(signal, &savedActions[signal], nullptr);
    }
#else
    ::sigaction(signal, &savedActions[signal], nullptr);
#endif
    ignoredAfterCommit[signal] = false;
    handlersInstalled[signal] = false;
  }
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

}  // namespace qorven
