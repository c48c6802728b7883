// What a signal or the file-size limit leaves at the output path: a run
// ended by a signal, once or twice, at any moment, leaves the old file byte
// for byte and no temporary; one whose write passes the limit reports it.
// Runs the built qorven as a process, so that signals and limits act on it
// as they would from a shell.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "io/console.h"
#include "io/fault_plan.h"
#include "io/replacement_runs.h"
#include "test_support.h"

namespace qorven {
namespace {

using namespace atomic_output;

// A file-size limit makes a real write fail, and the run reports it, status
// 1, rather than ending by SIGXFSZ with no word: with SIGXFSZ ignored by the
// caller, and with its default action, which would end the run (and leave
// the temporary behind) if the run did not ignore it while writing. A
// replaced output is left byte for byte; one written in place (two names)
// has no temporary beside it.
TEST(AtomicOutput, AWritePastTheFileSizeLimitIsReported) {
  struct Case {
    const char* label;
    bool callerIgnores;  // SIGXFSZ ignored by the caller
    bool inPlace;        // the output has a second name, so it is written in place
  };
  const Case cases[] = {
      {"replaced, SIGXFSZ ignored by the caller", true, false},
      {"replaced, SIGXFSZ as by default", false, false},
      {"in place, SIGXFSZ ignored by the caller", true, true},
      {"in place, SIGXFSZ as by default", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Scratch s;
    test::writeFile(s.path("apis.txt"), bigList(20000));
    test::writeFile(s.path("out.xdc"), OLD_OUTPUT);
    if (c.inPlace) {
      ASSERT_EQ(link(s.path("out.xdc").c_str(), s.path("twin.xdc").c_str()), 0);
    }
    test::writeFile(s.dir.path("stdout"), "");
    bool callerIgnores = c.callerIgnores;
    pid_t child = start(
        {"-f", "apis.txt", "out.xdc"}, s.work,
        [callerIgnores] {
          signal(SIGXFSZ, callerIgnores ? SIG_IGN : SIG_DFL);
          rlimit limit{4096, 4096};
          setrlimit(RLIMIT_FSIZE, &limit);
        },
        s.dir.path("stdout"));
    int status = test::finishProcess(child);
    ASSERT_TRUE(WIFEXITED(status)) << std::hex << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    test::Bytes out = test::readFile(s.dir.path("stdout"));
    EXPECT_EQ(std::string(out.begin(), out.end()), "Error writing to output file\n");
    test::Bytes err = test::readFile(s.dir.path("stderr"));
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "out.xdc: " + std::string(strerror(EFBIG)) + "\n");
    if (c.inPlace) {
      EXPECT_EQ(entries(s.work), (std::vector<std::string>{"apis.txt", "out.xdc", "twin.xdc"}));
    } else {
      EXPECT_EQ(test::readFile(s.path("out.xdc")), test::toBytes(OLD_OUTPUT));
      EXPECT_EQ(entries(s.work), (std::vector<std::string>{"apis.txt", "out.xdc"}));
    }
  }
}

// A run ignores SIGXFSZ only while it writes: afterwards the signal is as
// its caller left it, whether the output was replaced or written in place.
TEST(AtomicOutput, TheFileSizeSignalIsTheCallersAgainAfterARun) {
  for (bool inPlace : {false, true}) {
    for (auto disposition : {SIG_DFL, SIG_IGN}) {
      SCOPED_TRACE(inPlace ? "written in place" : "replaced");
      SCOPED_TRACE(disposition == SIG_IGN ? "ignored by the caller" : "as by default");
      test::TempDir dir;
      std::string out = dir.path("out.xdc");
      test::writeFile(out, OLD_OUTPUT);
      if (inPlace) {
        ASSERT_EQ(link(out.c_str(), dir.path("twin.xdc").c_str()), 0);
      }
      signal(SIGXFSZ, disposition);
      test::RunResult run = test::runInProcess({"-n", out});
      struct sigaction now {};
      sigaction(SIGXFSZ, nullptr, &now);
      signal(SIGXFSZ, SIG_DFL);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(now.sa_handler == disposition);
    }
  }
}

// Every signal whose default action ends a process, SIGKILL and SIGSTOP
// aside, which cannot be caught, and SIGXFSZ, which is ignored then.
std::vector<int> terminatingSignals() {
  std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGABRT, SIGUSR1,
                              SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGSYS,  SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifndef QORVEN_TEST_EMULATOR
  // qemu-user keeps the host's real-time signals for its own use, and takes
  // the signals of a faulting instruction as faults of its own: sent to it,
  // they end or crash the emulator without reaching the run.
  for (int sig : {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV}) signals.push_back(sig);
#ifdef __linux__
  // Kept by the C library for its threads (32 and 33 on glibc), yet fatal
  // by default when sent from outside.
  for (int sig = 32; sig < SIGRTMIN; ++sig) signals.push_back(sig);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
#endif
  return signals;
}

// Where a run stands when the signals come.
enum SignalMoment {
  // Its list a FIFO the test holds open, its temporary made: only a signal
  // can end it.
  HOLDING_ITS_LIST,
  // Busy copying an endless list (/dev/zero), its temporary made: a second
  // signal comes while the first is being taken, the moment at which a
  // one-shot handler would already be gone.
  COPYING_WITHOUT_END,
};

// A signal sent to a run that has its temporary, once or twice in a row as
// timeout(1) and a shell's group kill send it. Each row: the run's setup
// (where it stands, its mode, an older output at the path or none, what the
// caller leaves the signal at), the action (each signal in a run of its
// own, sent so many times, in so many rounds where the moment is brief) and
// what is expected. A signal whose default action ends the run ends it,
// the second no sooner than the first, with the old output byte for byte
// and no temporary; one the caller ignores stays ignored; SIGXFSZ, ignored
// while the temporary exists so that a file-size limit makes a write fail
// and be reported instead of ending the run, changes nothing sent by
// itself: a run that goes on is given the rest of its list and makes its
// file.
TEST(AtomicOutput, ASignalMidListEndsTheRunCleanlyOrChangesNothing) {
  struct Case {
    const char* label;
    // The setup.
    SignalMoment moment;
    const char* mode;
    bool oldOutput;    // an older out.xdc stands at the output path
    void (*caller)();  // in the child, before qorven starts, or null
    // The action.
    std::vector<int> signals;
    int sent;
    int rounds;
    // Expected: null when the signal ends the run; else the layout of the
    // file the run makes once given the rest of its list.
    const char* made;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"every signal that ends a run, once", HOLDING_ITS_LIST, "-d", true, nullptr,
       terminatingSignals(), 1, 1, nullptr},
      {"every signal that ends a run, twice", HOLDING_ITS_LIST, "-d", true, nullptr,
       terminatingSignals(), 2, 1, nullptr},
      {"SIGTERM by default, no output yet", HOLDING_ITS_LIST, "-f", false, nullptr,
       {SIGTERM}, 1, 1, nullptr},
      {"SIGHUP, ignored by the caller", HOLDING_ITS_LIST, "-f", false,
       [] { signal(SIGHUP, SIG_IGN); }, {SIGHUP}, 1, 1, "funnel"},
      {"SIGXFSZ, by itself", HOLDING_ITS_LIST, "-f", false, nullptr,
       {SIGXFSZ}, 1, 1, "funnel"},
      // Last: a system without /dev/zero skips the rows from here on.
      {"twice to a busy run", COPYING_WITHOUT_END, "-f", false, nullptr,
       {SIGTERM, SIGINT, SIGHUP}, 2, 10, nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.moment == COPYING_WITHOUT_END && !test::fileExists("/dev/zero")) {
      GTEST_SKIP() << "no /dev/zero";
    }
    for (int sig : c.signals) {
      for (int round = 0; round < c.rounds; ++round) {
        SCOPED_TRACE(sig);
        SCOPED_TRACE(strsignal(sig));
        SCOPED_TRACE(round);
        Scratch s;
        // The FIFO is made only for a run that reads it.
        std::optional<HeldList> list;
        if (c.moment == HOLDING_ITS_LIST) list.emplace(s.path("apis.fifo"));
        std::vector<std::string> expected;
        if (c.moment == HOLDING_ITS_LIST) expected.push_back("apis.fifo");
        if (c.oldOutput || c.made != nullptr) expected.push_back("out.xdc");
        if (c.oldOutput) test::writeFile(s.path("out.xdc"), OLD_OUTPUT);
        const char* input = c.moment == HOLDING_ITS_LIST ? "apis.fifo" : "/dev/zero";
        // No core files from the signals that would dump one.
        void (*caller)() = c.caller;
        pid_t child = start({c.mode, input, "out.xdc"}, s.work, [caller] {
          rlimit none{0, 0};
          setrlimit(RLIMIT_CORE, &none);
          if (caller != nullptr) caller();
        });
        if (list) list->hold();
        ASSERT_TRUE(waitForTemporary(s.work));
        for (int i = 0; i < c.sent; ++i) kill(child, sig);
        if (c.made == nullptr) {
          // Ended while the list is still held open, so that only the
          // signal can end it.
          int status = test::finishProcess(child);
          if (list) list->release("");
          ASSERT_TRUE(WIFSIGNALED(status)) << std::hex << status;
          EXPECT_EQ(WTERMSIG(status), sig);
          if (c.oldOutput) {
            EXPECT_EQ(test::readFile(s.path("out.xdc")), test::toBytes(OLD_OUTPUT));
          }
        } else {
          list->release("FooApi\nBarApi\n");
          int status = test::finishProcess(child);
          ASSERT_TRUE(WIFEXITED(status)) << std::hex << status;
          EXPECT_EQ(WEXITSTATUS(status), 0);
          EXPECT_TRUE(
              test::matchesLayout(test::readFile(s.path("out.xdc")), test::loadLayout(c.made)));
        }
        EXPECT_EQ(entries(s.work), expected);
        EXPECT_FALSE(hasTemporary(s.work));
      }
    }
  }
}

// A signal at each instant of the commit's end: held back while the entry is
// checked and the temporary renamed, it follows the outcome. Once the rename
// has succeeded the file is in place and the run ends with status 0, whether
// the signal comes before the replaced file is closed or after the commit,
// on the way to the exit; when the commit fails instead, the signal ends the
// run as it would have anyway, and no temporary is left. Each case runs in a
// child of the test, so the test's own process never receives the signal;
// a child whose hook never ran ends with a status of its own.
TEST(AtomicOutput, ASignalDuringTheCommitFollowsItsOutcome) {
  constexpr int HOOK_NEVER_RAN = 99;
  enum Instant { BEFORE_THE_CHECK, AFTER_THE_RENAME, BEFORE_THE_EXIT };
  struct Case {
    const char* label;
    Instant instant;
    bool replaceEntry;  // the entry is swapped too, so the commit fails
  };
  const Case cases[] = {
      {"the rename succeeds", BEFORE_THE_CHECK, false},
      {"the commit fails", BEFORE_THE_CHECK, true},
      {"after the rename", AFTER_THE_RENAME, false},
      {"after the commit", BEFORE_THE_EXIT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    std::string out = dir.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    pid_t child = fork();
    if (child == 0) {
      static bool replaceEntry;
      static bool hooked;
      static std::string entry;
      replaceEntry = c.replaceEntry;
      hooked = c.instant == BEFORE_THE_EXIT;
      entry = out;
      IoFaultPlan plan;
      if (c.instant == BEFORE_THE_CHECK) {
        plan.replacement.beforeCommit = [](void*) {
          hooked = true;
          if (replaceEntry) {
            unlink(entry.c_str());
            test::writeFile(entry, "another file");
          }
          raise(SIGINT);
        };
      } else if (c.instant == AFTER_THE_RENAME) {
        plan.replacement.afterRename = [] {
          hooked = true;
          raise(SIGTERM);
        };
      }
      ScopedIoFaultPlan faults(plan);
      // The command's own entry, not the test's runner, which puts the
      // signals back after each run.
      const char* argv[] = {"qorven", "-n", entry.c_str(), nullptr};
      int status = runCommandLine(3, argv, Console{stdout, stderr});
      if (c.instant == BEFORE_THE_EXIT) raise(SIGHUP);
      _exit(hooked ? status : HOOK_NEVER_RAN);
    }
    int status = test::finishProcess(child);
    if (c.replaceEntry) {
      ASSERT_TRUE(WIFSIGNALED(status)) << std::hex << status;
      EXPECT_EQ(WTERMSIG(status), SIGINT);
      EXPECT_EQ(test::readFile(out), test::toBytes("another file"));
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << std::hex << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
    }
    EXPECT_FALSE(hasTemporary(dir.root));
  }
}

}  // namespace
}  // namespace qorven
