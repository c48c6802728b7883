// The replacement's signals on POSIX systems: while a temporary exists,
// every signal that would end the run removes it first; across its making
// and its rename they are held back; once it has become the output they are
// ignored until the run ends (io/replacement.h says what is promised).
#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/replacement.h"
#include "io/replacement_posix.h"

namespace qorven {

namespace {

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

// A write in place past the file-size limit (ulimit -f) must fail with EFBIG
// and be reported, not end the run by SIGXFSZ: ignored from the lock to the
// commit, as it is while a temporary is written.
struct sigaction savedFileSizeAction;
bool fileSizeIgnored = false;

}  // namespace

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

#ifdef QORVEN_RESERVED_SIGNALS
static_assert(sizeof(KernelSet) <= sizeof(sigset_t), "the kernel's set is kept in a sigset_t");

BlockedSignals::BlockedSignals() {
  sigset_t blocked = cleanupSignals();
  sigaddset(&blocked, SIGXFSZ);
  KernelSet set{};
  for (int signal = 1; signal < SIGNAL_LIMIT; ++signal) {
    if (sigismember(&blocked, signal) == 1 || isReserved(signal)) {
      auto bit = static_cast<std::size_t>(signal - 1);
      set.words[bit / WORD_BITS] |= 1UL << (bit % WORD_BITS);
    }
  }
  KernelSet previous{};
  ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &set, &previous, KERNEL_SET_BYTES);
  std::memcpy(&saved, &previous, sizeof previous);
}

BlockedSignals::~BlockedSignals() {
  KernelSet previous{};
  std::memcpy(&previous, &saved, sizeof previous);
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, KERNEL_SET_BYTES);
}
#else
BlockedSignals::BlockedSignals() {
  sigset_t blocked = cleanupSignals();
  sigaddset(&blocked, SIGXFSZ);
  ::sigprocmask(SIG_BLOCK, &blocked, &saved);
}

BlockedSignals::~BlockedSignals() { ::sigprocmask(SIG_SETMASK, &saved, nullptr); }
#endif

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

}  // namespace qorven
