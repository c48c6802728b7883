// What a failed, interrupted or concurrent run leaves at the output path:
// the old file byte for byte, or one run's complete file, never a partial
// one; and where the output cannot be replaced, the same file written in
// place. Runs the built qorven as a process, so that signals, limits and
// umasks act on it as they would from a shell.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "io/console.h"
#include "io/fault_plan.h"
#include "io/file_io.h"
#include "test_support.h"

namespace qorven {
namespace {

const std::string OLD_OUTPUT = "an older output, kept byte for byte";

// qorven started in `directory` with its standard streams on /dev/null, or
// its standard output on `stdoutPath`; its standard error is kept beside the
// work directory.
pid_t start(const std::vector<std::string>& args, const std::string& directory,
            const std::function<void()>& setup = {}, const std::string& stdoutPath = "/dev/null") {
  return test::startProcess(args, directory, stdoutPath, directory + "/../stderr", setup);
}

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool hasTemporary(const std::string& directory) {
  for (const std::string& name : entries(directory)) {
    if (name.find(".qorven-") != std::string::npos) return true;
  }
  return false;
}

// Waits until the run has made its temporary, which it does only once it
// holds the list open and its signal cleanup is in place.
bool waitForTemporary(const std::string& directory) {
  for (int i = 0; i < 20000; ++i) {
    if (hasTemporary(directory)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

using test::Scratch;

// A list that a run reads through a FIFO, so the test decides when it ends.
struct HeldList {
  std::string path;
  int writer = -1;
  explicit HeldList(std::string fifo) : path(std::move(fifo)) { mkfifo(path.c_str(), 0600); }
  // Opens the write end once the run has opened the read end; fails the test
  // rather than waiting for ever when the run never does.
  void hold() {
    for (int i = 0; i < 20000 && writer < 0; ++i) {
      // Not inherited by a later run, which would hold the FIFO open.
      writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (writer < 0) {
      ADD_FAILURE() << "the run never opened " << path;
      return;
    }
    fcntl(writer, F_SETFL, fcntl(writer, F_GETFL) & ~O_NONBLOCK);
  }
  void release(const std::string& rest) {
    if (writer < 0) return;
    if (!rest.empty() && write(writer, rest.data(), rest.size()) < 0) ADD_FAILURE() << "write";
    close(writer);
  }
};

std::string bigList(std::size_t names) {
  std::string list;
  for (std::size_t i = 0; i < names; ++i) list += "Api_" + std::to_string(i) + "\n";
  return list;
}

TEST(AtomicOutput, WriteFailingPartWayLeavesTheOldOutput) {
  // A file-size limit makes a real write fail: with SIGXFSZ ignored by the
  // caller, and with its default action, which would end the run and leave
  // the temporary behind if the run did not ignore it while writing.
  for (bool callerIgnores : {true, false}) {
    SCOPED_TRACE(callerIgnores ? "SIGXFSZ ignored by the caller" : "SIGXFSZ as by default");
    Scratch s;
    test::writeFile(s.path("apis.txt"), bigList(20000));
    test::writeFile(s.path("out.xdc"), OLD_OUTPUT);
    test::writeFile(s.dir.path("stdout"), "");
    pid_t child = start(
        {"-f", "apis.txt", "out.xdc"}, s.work,
        [callerIgnores] {
          signal(SIGXFSZ, callerIgnores ? SIG_IGN : SIG_DFL);
          rlimit limit{4096, 4096};
          setrlimit(RLIMIT_FSIZE, &limit);
        },
        s.dir.path("stdout"));
    int status = test::finishProcess(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    test::Bytes out = test::readFile(s.dir.path("stdout"));
    EXPECT_EQ(std::string(out.begin(), out.end()), "Error writing to output file\n");
    EXPECT_EQ(test::readFile(s.path("out.xdc")), test::toBytes(OLD_OUTPUT));
    EXPECT_EQ(entries(s.work), (std::vector<std::string>{"apis.txt", "out.xdc"}));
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

// Sent once, and twice in a row as timeout(1) and a shell's group kill send
// it: the second must not end the run before the temporary is removed.
TEST(AtomicOutput, SignalsMidListLeaveTheOldOutput) {
  for (int sig : terminatingSignals()) {
    for (int sent : {1, 2}) {
      SCOPED_TRACE(sig);
      SCOPED_TRACE(strsignal(sig));
      SCOPED_TRACE(sent);
      Scratch s;
      HeldList list(s.path("apis.fifo"));
      test::writeFile(s.path("out.xdc"), OLD_OUTPUT);
      // No core files from the signals that would dump one.
      pid_t child = start({"-d", "apis.fifo", "out.xdc"}, s.work, [] {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
      });
      list.hold();
      ASSERT_TRUE(waitForTemporary(s.work));
      for (int i = 0; i < sent; ++i) kill(child, sig);
      int status = test::finishProcess(child);
      list.release("");
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_EQ(test::readFile(s.path("out.xdc")), test::toBytes(OLD_OUTPUT));
      EXPECT_EQ(entries(s.work), (std::vector<std::string>{"apis.fifo", "out.xdc"}));
    }
  }
}

// The same signal sent twice, as timeout(1) does, to a run busy copying an
// endless list: the second comes while the first is being taken, the
// moment at which a one-shot handler would already be gone. Several rounds,
// since that moment is brief.
TEST(AtomicOutput, ASignalSentTwiceToABusyRunRemovesTheTemporary) {
  if (!test::fileExists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(strsignal(sig));
      SCOPED_TRACE(round);
      Scratch s;
      pid_t child = start({"-f", "/dev/zero", "out.xdc"}, s.work);
      ASSERT_TRUE(waitForTemporary(s.work));
      kill(child, sig);
      kill(child, sig);
      int status = test::finishProcess(child);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_EQ(entries(s.work), std::vector<std::string>{});
    }
  }
}

TEST(AtomicOutput, NoOutputIsCreatedByAnInterruptedRun) {
  Scratch s;
  HeldList list(s.path("apis.fifo"));
  pid_t child = start({"-f", "apis.fifo", "out.xdc"}, s.work);
  list.hold();
  ASSERT_TRUE(waitForTemporary(s.work));
  kill(child, SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(test::finishProcess(child)));
  list.release("");
  EXPECT_EQ(entries(s.work), (std::vector<std::string>{"apis.fifo"}));
}

TEST(AtomicOutput, AnIgnoredSignalStaysIgnored) {
  Scratch s;
  HeldList list(s.path("apis.fifo"));
  pid_t child = start({"-f", "apis.fifo", "out.xdc"}, s.work, [] { signal(SIGHUP, SIG_IGN); });
  list.hold();
  ASSERT_TRUE(waitForTemporary(s.work));
  kill(child, SIGHUP);
  list.release("FooApi\nBarApi\n");
  int status = test::finishProcess(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("out.xdc")), test::loadLayout("funnel")));
}

// Two runs making one new output at once: the first to commit makes it; the
// other finds the name taken by then and leaves that file as it is, status 1.
TEST(AtomicOutput, ConcurrentRunsLeaveOneRunsFile) {
  Scratch s;
  const std::string large = bigList(50000);
  const std::string small = "FooApi\nBarApi\n";
  test::writeFile(s.dir.path("large.txt"), large);
  test::writeFile(s.dir.path("small.txt"), small);
  ASSERT_EQ(test::runInProcess({"-f", s.dir.path("large.txt"), s.dir.path("large.xdc")}).status, 0);
  ASSERT_EQ(test::runInProcess({"-d", s.dir.path("small.txt"), s.dir.path("small.xdc")}).status, 0);
  HeldList first(s.path("first.fifo"));
  HeldList second(s.path("second.fifo"));
  pid_t a = start({"-f", "first.fifo", "out.xdc"}, s.work);
  first.hold();
  pid_t b = start({"-d", "second.fifo", "out.xdc"}, s.work);
  second.hold();
  first.release(large);
  second.release(small);
  int statusA = test::finishProcess(a);
  int statusB = test::finishProcess(b);
  ASSERT_TRUE(WIFEXITED(statusA) && WIFEXITED(statusB));
  ASSERT_EQ(WEXITSTATUS(statusA) + WEXITSTATUS(statusB), 1) << "one run makes it, one is refused";
  const char* made = WEXITSTATUS(statusA) == 0 ? "large.xdc" : "small.xdc";
  test::Bytes out = test::readFile(s.path("out.xdc"));
  EXPECT_TRUE(out == test::readFile(s.dir.path(made)))
      << "the output is not the file of the run that made it: " << out.size() << " bytes";
  EXPECT_FALSE(hasTemporary(s.work));
}

// A signal at each instant of the commit's end: held back while the entry is
// checked and the temporary renamed, it follows the outcome. Once the rename
// has succeeded the file is in place and the run ends with status 0, whether
// the signal comes before the replaced file is closed or after the commit,
// on the way to the exit; when the commit fails instead, the signal ends the
// run as it would have anyway, and no temporary is left. Each case runs in a
// child of the test, so the test's own process never receives the signal.
TEST(AtomicOutput, ASignalDuringTheCommitFollowsItsOutcome) {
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
      static std::string entry;
      replaceEntry = c.replaceEntry;
      entry = out;
      IoFaultPlan plan;
      if (c.instant == BEFORE_THE_CHECK) {
        plan.replacement.beforeCommit = [](void*) {
          if (replaceEntry) {
            unlink(entry.c_str());
            test::writeFile(entry, "another file");
          }
          raise(SIGINT);
        };
      } else if (c.instant == AFTER_THE_RENAME) {
        plan.replacement.afterRename = [] { raise(SIGTERM); };
      }
      ScopedIoFaultPlan faults(plan);
      // The command's own entry, not the test's runner, which puts the
      // signals back after each run.
      const char* argv[] = {"qorven", "-n", entry.c_str(), nullptr};
      int status = runCommandLine(3, argv, Console{stdout, stderr});
      if (c.instant == BEFORE_THE_EXIT) raise(SIGHUP);
      _exit(status);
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

// SIGXFSZ is ignored while the temporary exists, so that a file-size limit
// makes a write fail and be reported instead of ending the run: sent by
// itself, it changes nothing.
TEST(AtomicOutput, SigxfszIsIgnoredWhileTheTemporaryIsWritten) {
  Scratch s;
  HeldList list(s.path("apis.fifo"));
  pid_t child = start({"-f", "apis.fifo", "out.xdc"}, s.work);
  list.hold();
  ASSERT_TRUE(waitForTemporary(s.work));
  kill(child, SIGXFSZ);
  list.release("FooApi\nBarApi\n");
  int status = test::finishProcess(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("out.xdc")), test::loadLayout("funnel")));
  EXPECT_FALSE(hasTemporary(s.work));
}

// Runs `change` from the hook just before the rename.
void onCommit(IoFaultPlan& plan, std::function<void()>& change) {
  plan.replacement.beforeCommit = [](void* context) {
    (*static_cast<std::function<void()>*>(context))();
  };
  plan.replacement.commitContext = &change;
}

// The race of a sticky directory, made deterministic: between the moment the
// run took the output's owner, mode and attributes and the rename, the entry
// is swapped for something else. The run must rename nothing, leave what the
// entry names now and the file it named before as they are, and say why.
TEST(AtomicOutput, AnEntrySwappedBeforeTheRenameIsLeftAlone) {
  struct Case {
    const char* label;
    const char* output;  // the name the run is given
    const char* entry;   // the entry that holds the file to be replaced
    void (*swap)(const std::string& entry, const std::string& other);
  };
  const Case cases[] = {
      {"a symbolic link to another file", "out.xdc", "out.xdc",
       [](const std::string& entry, const std::string& other) {
         EXPECT_EQ(symlink(other.c_str(), entry.c_str()), 0);
       }},
      {"another file", "out.xdc", "out.xdc",
       [](const std::string& entry, const std::string&) { test::writeFile(entry, "intruder"); }},
      {"a directory", "out.xdc", "out.xdc",
       [](const std::string& entry, const std::string&) { mkdir(entry.c_str(), 0700); }},
      {"nothing", "out.xdc", "out.xdc", [](const std::string&, const std::string&) {}},
      {"a symbolic link to the file itself, moved aside", "out.xdc", "out.xdc",
       [](const std::string& entry, const std::string&) {
         EXPECT_EQ(symlink("aside", entry.c_str()), 0);
       }},
      {"a link's target swapped for a link to another file", "link.xdc", "target.xdc",
       [](const std::string& entry, const std::string& other) {
         EXPECT_EQ(symlink(other.c_str(), entry.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    std::string entry = dir.path(c.entry);
    std::string other = dir.path("other");
    test::writeFile(entry, OLD_OUTPUT);
    test::writeFile(other, "another user's file");
    if (std::string(c.output) != c.entry) {
      ASSERT_EQ(symlink(c.entry, dir.path(c.output).c_str()), 0);
    }
    struct stat before {};
    lstat(entry.c_str(), &before);
    std::function<void()> change = [&] {
      rename(entry.c_str(), dir.path("aside").c_str());
      c.swap(entry, other);
    };
    IoFaultPlan plan;
    onCommit(plan, change);
    ScopedIoFaultPlan faults(plan);
    std::string output = dir.path(c.output);
    test::RunResult run = test::runInProcess({"-n", output});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "QORVEN: " + output +
                           " was replaced by another file during the run and is left as it is\n");
    EXPECT_EQ(test::readFile(dir.path("aside")), test::toBytes(OLD_OUTPUT));
    EXPECT_EQ(test::readFile(other), test::toBytes("another user's file"));
    struct stat after {};
    bool present = lstat(entry.c_str(), &after) == 0;
    if (std::string(c.label) == "nothing") {
      EXPECT_FALSE(present) << "the temporary was renamed into the emptied entry";
    } else {
      ASSERT_TRUE(present);
      EXPECT_NE(after.st_ino, before.st_ino);
      if (std::string(c.label).find("link") != std::string::npos) {
        EXPECT_TRUE(S_ISLNK(after.st_mode)) << "the link was replaced";
      }
    }
    EXPECT_FALSE(hasTemporary(dir.root));
  }
}

// A name the output gained or lost while the run wrote it, found at the
// commit and reported as a replaced output, status 1: a hard link made to a
// file that a temporary replaces (renaming it would leave the old bytes under
// the other name, so neither name changes), and a file written in place
// (two names, or a link to such a file) whose every name another run
// replaced meanwhile, so that what was written is nowhere.
TEST(AtomicOutput, ANameGainedOrLostDuringTheRunIsReported) {
  {
    SCOPED_TRACE("a hard link made before the rename");
    test::TempDir dir;
    std::string out = dir.path("out.xdc");
    std::string twin = dir.path("twin.xdc");
    test::writeFile(out, OLD_OUTPUT);
    std::function<void()> change = [&] { EXPECT_EQ(link(out.c_str(), twin.c_str()), 0); };
    IoFaultPlan plan;
    onCommit(plan, change);
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "QORVEN: " + out +
                           " was replaced by another file during the run and is left as it is\n");
    EXPECT_EQ(test::readFile(out), test::toBytes(OLD_OUTPUT));
    EXPECT_EQ(test::readFile(twin), test::toBytes(OLD_OUTPUT));
    EXPECT_FALSE(hasTemporary(dir.root));
  }
  for (const char* output : {"out.xdc", "link.xdc"}) {
    SCOPED_TRACE(std::string("written in place through ") + output);
    Scratch s;
    test::writeFile(s.path("out.xdc"), OLD_OUTPUT);
    ASSERT_EQ(link(s.path("out.xdc").c_str(), s.path("twin.xdc").c_str()), 0);
    ASSERT_EQ(symlink("out.xdc", s.path("link.xdc").c_str()), 0);
    test::writeFile(s.dir.path("stdout"), "");
    HeldList list(s.path("apis.fifo"));
    pid_t child = start({"-f", "apis.fifo", output}, s.work, {}, s.dir.path("stdout"));
    list.hold();
    // Emptied: the run has opened the file it writes in place.
    for (int i = 0; i < 20000 && test::readFile(s.path("out.xdc")).size() != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const char* name : {"out.xdc", "twin.xdc"}) {
      test::writeFile(s.dir.path("other"), "another run's file");
      ASSERT_EQ(rename(s.dir.path("other").c_str(), s.path(name).c_str()), 0);
    }
    list.release("FooApi\n");
    int status = test::finishProcess(child);
    ASSERT_TRUE(WIFEXITED(status)) << std::hex << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    test::Bytes out = test::readFile(s.dir.path("stdout"));
    EXPECT_EQ(std::string(out.begin(), out.end()),
              std::string("QORVEN: ") + output +
                  " was replaced by another file during the run and is left as it is\n");
    EXPECT_EQ(test::readFile(s.path("out.xdc")), test::toBytes("another run's file"));
  }
}

// A neighbour in the output's directory moving between the run's steps:
// it makes a file at the very name of the temporary first, which the run
// must leave alone and pick another name; or it swaps the examined entry for
// a link to a file of two names (one written in place), which the run must
// not follow. Either file is the neighbour's, unchanged.
TEST(AtomicOutput, ANeighboursMoveBetweenTheStepsIsNotTaken) {
  static std::string directory;
  static std::string taken;  // the name the neighbour made first
  {
    SCOPED_TRACE("a file at the temporary's name");
    test::TempDir dir;
    directory = dir.root;
    taken.clear();
    std::string out = dir.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    IoFaultPlan plan;
    plan.replacement.beforeTemporary = [](const char* name) {
      if (!taken.empty()) return;
      taken = name;
      test::writeFile(directory + "/" + taken, "the neighbour's file");
    };
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", out});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(entries(dir.root), (std::vector<std::string>{taken, "out.xdc"}));
    EXPECT_EQ(test::readFile(dir.path(taken)), test::toBytes("the neighbour's file"));
  }
  {
    SCOPED_TRACE("the entry swapped for a link after it was examined");
    test::TempDir dir;
    directory = dir.root;
    std::string out = dir.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    test::writeFile(dir.path("victim"), "the neighbour's file");
    ASSERT_EQ(link(dir.path("victim").c_str(), dir.path("victim2").c_str()), 0);
    IoFaultPlan plan;
    plan.replacement.afterExamine = [] {
      std::string entry = directory + "/out.xdc";
      EXPECT_EQ(unlink(entry.c_str()), 0);
      EXPECT_EQ(symlink("victim", entry.c_str()), 0);
    };
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, out + ": " + strerror(ELOOP) + "\n");
    EXPECT_EQ(test::readFile(dir.path("victim")), test::toBytes("the neighbour's file"));
    EXPECT_FALSE(hasTemporary(dir.root));
  }
}

// At most `limit` bytes of what a run left in `path`, so that a run gone
// wrong cannot flood the test's log.
std::string readSmall(const std::string& path, std::size_t limit = 4096) {
  test::Bytes bytes = test::readFile(path);
  if (bytes.size() > limit) bytes.resize(limit);
  return std::string(bytes.begin(), bytes.end());
}

const std::string REPLACED_MESSAGE =
    " was replaced by another file during the run and is left as it is\n";

// A new output whose name someone else takes while the run reads its list:
// a private file of theirs, made once the run has its temporary. The run
// must leave it as it is, mode and bytes, and fail as for a replaced output.
TEST(AtomicOutput, ANewOutputsNameTakenDuringTheRunIsLeftAsItIs) {
  Scratch s;
  HeldList list(s.path("apis.fifo"));
  test::writeFile(s.dir.path("stdout"), "");
  pid_t child = start({"-f", "apis.fifo", "out.xdc"}, s.work, {}, s.dir.path("stdout"));
  list.hold();
  ASSERT_TRUE(waitForTemporary(s.work));
  const std::string theirs = "a private file of someone else's";
  int fd = open(s.path("out.xdc").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
  ASSERT_EQ(fchmod(fd, 0600), 0);
  struct stat made {};
  ASSERT_EQ(fstat(fd, &made), 0);
  close(fd);
  list.release("FooApi\n");
  int status = test::finishProcess(child);
  ASSERT_TRUE(WIFEXITED(status)) << std::hex << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readSmall(s.dir.path("stdout")), "QORVEN: out.xdc" + REPLACED_MESSAGE);
  EXPECT_EQ(readSmall(s.dir.path("stderr")), "");
  struct stat after {};
  ASSERT_EQ(lstat(s.path("out.xdc").c_str(), &after), 0);
  EXPECT_TRUE(S_ISREG(after.st_mode));
  EXPECT_EQ(after.st_ino, made.st_ino) << "their file was replaced";
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(readSmall(s.path("out.xdc")), theirs);
  EXPECT_EQ(entries(s.work), (std::vector<std::string>{"apis.fifo", "out.xdc"}));
}

// The same just before the commit, by the rename that refuses to replace
// and by the link made where the system has no such rename: whatever took
// the name (a file, a link, a directory) is left as it is and the run is
// refused; with the name free, either way makes the output and leaves no
// temporary behind.
TEST(AtomicOutput, ANewOutputIsCommittedOnlyToAFreeName) {
  enum Newcomer { NONE, FILE_0600, LINK, DIRECTORY };
  const char* const NEWCOMER_NAMES[] = {"nothing", "a file of 0600", "a link", "a directory"};
  for (bool withoutNoReplace : {false, true}) {
    for (Newcomer newcomer : {NONE, FILE_0600, LINK, DIRECTORY}) {
      SCOPED_TRACE(withoutNoReplace ? "by a link" : "by a rename that does not replace");
      SCOPED_TRACE(NEWCOMER_NAMES[newcomer]);
      test::TempDir dir;
      std::string out = dir.path("out.xdc");
      ino_t newcomerInode = 0;
      std::function<void()> change = [&] {
        switch (newcomer) {
          case NONE:
            break;
          case FILE_0600: {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(write(fd, "theirs", 6), 6);
            fchmod(fd, 0600);
            close(fd);
            break;
          }
          case LINK:
            EXPECT_EQ(symlink("elsewhere", out.c_str()), 0);
            break;
          case DIRECTORY:
            EXPECT_EQ(mkdir(out.c_str(), 0700), 0);
            break;
        }
        struct stat made {};
        if (lstat(out.c_str(), &made) == 0) newcomerInode = made.st_ino;
      };
      IoFaultPlan plan;
      onCommit(plan, change);
      plan.replacement.withoutNoReplace = withoutNoReplace;
      ScopedIoFaultPlan faults(plan);
      mode_t saved = umask(022);
      test::RunResult run = test::runInProcess({"-n", out});
      umask(saved);
      struct stat after {};
      ASSERT_EQ(lstat(out.c_str(), &after), 0);
      if (newcomer == NONE) {
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(after.st_mode & 07777, 0644u);
        EXPECT_EQ(after.st_nlink, 1u) << "the temporary's name stayed";
        EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "QORVEN: " + out + REPLACED_MESSAGE);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(after.st_ino, newcomerInode) << "what took the name was replaced";
      }
      if (newcomer == FILE_0600) {
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_mode & 07777, 0600u);
        EXPECT_EQ(readSmall(out), "theirs");
      }
      if (newcomer == LINK) {
        ASSERT_TRUE(S_ISLNK(after.st_mode));
        char target[64] = {};
        EXPECT_EQ(readlink(out.c_str(), target, sizeof target - 1), 9);
        EXPECT_STREQ(target, "elsewhere");
      }
      if (newcomer == DIRECTORY) {
        EXPECT_TRUE(S_ISDIR(after.st_mode));
        EXPECT_TRUE(entries(out).empty());
      }
      EXPECT_FALSE(hasTemporary(dir.root));
    }
  }
}

// An output right under the root directory: its directory is "/", not the
// empty name before the slash. Needs root to write there; the file is
// removed however the test ends.
TEST(AtomicOutput, AnOutputUnderTheRootDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "writing in / needs root";
  const std::string name = "qorven-root-test-" + std::to_string(getpid()) + ".xdc";
  const std::string out = "/" + name;
  struct Removal {
    std::string path;
    ~Removal() { unlink(path.c_str()); }
  } removal{out};
  for (const char* label : {"new", "replaced"}) {
    SCOPED_TRACE(label);
    test::RunResult run = test::runInProcess({"-n", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
  }
  // Only this run's own: other runs of the suite may share the directory.
  for (const std::string& entry : entries("/")) {
    EXPECT_EQ(entry.find("." + name + ".qorven-"), std::string::npos) << entry;
  }
}

// A link whose target /proc cannot name (not mounted, or a path past
// PATH_MAX) is read one link at a time, so its target is still replaced
// through a temporary: a full disk then leaves the old target whole instead
// of a partial one written in place. Chains relative and absolute.
TEST(AtomicOutput, ALinksTargetIsReplacedWithoutProc) {
  struct Case {
    const char* label;
    bool fullDisk;
  };
  for (const Case& c : {Case{"written", false}, Case{"a full disk", true}}) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0700), 0);
    std::string target = dir.path("sub/target.xdc");
    test::writeFile(target, OLD_OUTPUT);
    ASSERT_EQ(symlink(target.c_str(), dir.path("sub/absolute").c_str()), 0);
    ASSERT_EQ(symlink("sub/absolute", dir.path("link.xdc").c_str()), 0);
    struct stat before {};
    stat(target.c_str(), &before);
    IoFaultPlan plan;
    plan.replacement.withoutProc = true;
    if (c.fullDisk) plan.writableBytes = 10;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", dir.path("link.xdc")});
    struct stat after {};
    stat(target.c_str(), &after);
    struct stat link {};
    lstat(dir.path("link.xdc").c_str(), &link);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    if (c.fullDisk) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(test::readFile(target), test::toBytes(OLD_OUTPUT));
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
      EXPECT_TRUE(test::matchesLayout(test::readFile(target), test::loadLayout("mt_safe")));
    }
    EXPECT_FALSE(hasTemporary(dir.path("sub")));
  }
}

// The same with /proc really gone: the run, in a mount namespace of its
// own (which goes with it, so nothing is left mounted), sees an empty /proc.
TEST(AtomicOutput, ALinksTargetIsReplacedWhereProcIsEmpty) {
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
#ifdef QORVEN_TEST_EMULATOR
  GTEST_SKIP() << "qemu-user reads /proc for the run itself";
#endif
  // Built as this test is, the run's sanitizer runtime reads /proc itself.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers read /proc for the run itself";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizers read /proc for the run itself";
#endif
#endif
  Scratch s;
  ASSERT_EQ(mkdir(s.path("sub").c_str(), 0700), 0);
  test::writeFile(s.path("sub/target.xdc"), OLD_OUTPUT);
  ASSERT_EQ(symlink("sub/target.xdc", s.path("link.xdc").c_str()), 0);
  struct stat before {};
  stat(s.path("sub/target.xdc").c_str(), &before);
  int status = test::finishProcess(start({"-n", "link.xdc"}, s.work, [] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      _exit(125);
    }
  }));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 125) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat after {};
  stat(s.path("sub/target.xdc").c_str(), &after);
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
  EXPECT_TRUE(
      test::matchesLayout(test::readFile(s.path("sub/target.xdc")), test::loadLayout("mt_safe")));
}

// The user the cases of an unprivileged run run as: nobody, when the suite
// runs as root, or the suite's own user.
uid_t unprivilegedUser() { return geteuid() == 0 ? 65534 : geteuid(); }
gid_t unprivilegedGroup() { return geteuid() == 0 ? 65534 : getegid(); }

// In a child about to run qorven: become that user.
void becomeUnprivileged() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
}

// Whether that user can start the built qorven: a build tree below a folder
// that refuses others (a mktemp -d, say) keeps it out.
bool unprivilegedCanRunQorven() {
  pid_t child = fork();
  if (child == 0) {
    becomeUnprivileged();
    _exit(access(QORVEN_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// What a run may replace, as the plain open would have opened it: an
// output the runner may not write is refused with the system's message and
// left alone; a writable file in a directory that takes no new file is
// written in place, and so is a writable file of another user's, whose
// owner the runner cannot give a replacement. Each runs as an unprivileged
// user, as root too.
TEST(AtomicOutput, WhatAnUnprivilegedRunMayReplace) {
  struct Case {
    const char* label;
    mode_t fileMode;
    bool ownedByRunner;
    mode_t directoryMode;
    int status;
    const char* err;  // after "<output>: "
    bool inPlace;     // the same file, with the new bytes
  };
  const Case cases[] = {
      {"a read-only output", 0444, true, 0777, 1, "Permission denied\n", false},
      {"a directory that takes no new file", 0644, true, 0555, 0, "", true},
      {"a read-only output in such a directory", 0444, true, 0555, 1, "Permission denied\n", false},
      {"another user's writable file", 0666, false, 0777, 0, "", true},
  };
  if (!unprivilegedCanRunQorven()) {
    GTEST_SKIP() << "user " << unprivilegedUser() << " cannot reach " << QORVEN_BINARY;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Without root the suite cannot make a file that another user owns.
    if (!c.ownedByRunner && geteuid() != 0) continue;
    Scratch s;
    chmod(s.dir.root.c_str(), 0755);
    std::string out = s.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    if (c.ownedByRunner) {
      ASSERT_EQ(chown(out.c_str(), unprivilegedUser(), unprivilegedGroup()), 0);
    }
    ASSERT_EQ(chmod(out.c_str(), c.fileMode), 0);
    ASSERT_EQ(chown(s.work.c_str(), unprivilegedUser(), unprivilegedGroup()), 0);
    ASSERT_EQ(chmod(s.work.c_str(), c.directoryMode), 0);
    struct stat before {};
    stat(out.c_str(), &before);
    test::writeFile(s.dir.path("stdout"), "");
    int status = test::finishProcess(
        start({"-n", "out.xdc"}, s.work, becomeUnprivileged, s.dir.path("stdout")));
    chmod(s.work.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    test::Bytes err = test::readFile(s.dir.path("stderr"));
    EXPECT_EQ(std::string(err.begin(), err.end()),
              c.err[0] == '\0' ? "" : "out.xdc: " + std::string(c.err));
    struct stat after {};
    stat(out.c_str(), &after);
    if (c.status == 0) {
      EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
      EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
    } else {
      EXPECT_EQ(test::readFile(out), test::toBytes(OLD_OUTPUT));
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_FALSE(hasTemporary(s.work));
  }
}

// As root, a replacement keeps the old file's owner and group, however
// unprivileged, and its permission bits, but never setuid or setgid; a
// read-only file is replaced, as the plain open would open it.
TEST(AtomicOutput, WhatARootRunKeepsAndDrops) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  struct Case {
    mode_t before;
    mode_t after;
    uid_t owner;
    gid_t group;
  };
  // The last: the run's own user, another group, which the group alone must
  // carry over.
  const Case cases[] = {{04755, 0755, 65534, 65534}, {02750, 0750, 65534, 65534},
                        {06777, 0777, 65534, 65534}, {0444, 0444, 65534, 65534},
                        {0640, 0640, 65534, 65534},  {0640, 0640, 0, 65534}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    SCOPED_TRACE(c.owner);
    test::TempDir dir;
    std::string out = dir.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    ASSERT_EQ(chown(out.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(out.c_str(), c.before), 0);
    struct stat before {};
    stat(out.c_str(), &before);
    test::RunResult run = test::runInProcess({"-n", out});
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat after {};
    stat(out.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_EQ(after.st_mode & 07777, c.after);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
  }
}

// The kernel's own rules resolve the output: in a sticky, world-writable
// directory a link that another user owns is not followed by root, so such a
// user cannot aim root's run at a file of root's.
TEST(AtomicOutput, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "the case needs root and another user";
  test::Bytes setting = test::readFile("/proc/sys/fs/protected_symlinks");
  if (setting.empty() || setting[0] != '1') GTEST_SKIP() << "fs.protected_symlinks is off";
  test::TempDir dir;
  std::string sticky = dir.path("tmp");
  ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir.root.c_str(), 0755), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  std::string precious = dir.path("precious");
  test::writeFile(precious, OLD_OUTPUT);
  std::string out = sticky + "/out.xdc";
  ASSERT_EQ(symlink(precious.c_str(), out.c_str()), 0);
  ASSERT_EQ(lchown(out.c_str(), 65534, 65534), 0);
  test::RunResult run = test::runInProcess({"-n", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, out + ": Permission denied\n");
  EXPECT_EQ(test::readFile(precious), test::toBytes(OLD_OUTPUT));
  EXPECT_FALSE(hasTemporary(sticky));
}

// An access ACL, as the kernel keeps it: version 2, then {tag, permissions,
// id} per entry, little-endian. The owner rw-, the named user nobody rw-,
// the owning group r--, the mask rw-, others none: the group bits of the mode
// show the mask, so a replacement that drops the ACL and keeps the mode
// gives the group write access and locks nobody out.
// clang-format off
const std::uint8_t ACCESS_ACL[] = {
    0x02, 0x00, 0x00, 0x00,                                      // version
    0x01, 0x00, 0x06, 0x00, 0xff, 0xff, 0xff, 0xff,              // owner: rw-
    0x02, 0x00, 0x06, 0x00, 0xfe, 0xff, 0x00, 0x00,              // user 65534: rw-
    0x04, 0x00, 0x04, 0x00, 0xff, 0xff, 0xff, 0xff,              // owning group: r--
    0x10, 0x00, 0x06, 0x00, 0xff, 0xff, 0xff, 0xff,              // mask: rw-
    0x20, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,              // others: ---
};
// clang-format on

std::string attribute(const std::string& path, const char* name) {
  char value[256];
  ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(size));
}

TEST(AtomicOutput, AclAndExtendedAttributesAreCarried) {
  test::TempDir dir;
  std::string out = dir.path("out.xdc");
  test::writeFile(out, OLD_OUTPUT);
  chmod(out.c_str(), 0640);
  if (setxattr(out.c_str(), "user.origin", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << strerror(errno);
  }
  bool hasAcl =
      setxattr(out.c_str(), "system.posix_acl_access", ACCESS_ACL, sizeof ACCESS_ACL, 0) == 0;
  struct stat before {};
  stat(out.c_str(), &before);
  std::string acl = attribute(out, "system.posix_acl_access");
  test::RunResult run = test::runInProcess({"-n", out});
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat after {};
  stat(out.c_str(), &after);
  EXPECT_NE(after.st_ino, before.st_ino) << "not replaced";
  EXPECT_EQ(attribute(out, "user.origin"), "kept");
  EXPECT_EQ(after.st_mode, before.st_mode);
  if (!hasAcl) GTEST_SKIP() << "no ACLs here; the user attribute was carried";
  EXPECT_EQ(before.st_mode & 0777, 0660u);
  EXPECT_EQ(attribute(out, "system.posix_acl_access"), acl);
}

// The temporary's name stays within the limit for one name, whatever the
// output's: a name of 241 to 255 bytes once could not be replaced at all.
TEST(AtomicOutput, LongNamesAreReplaced) {
  for (std::size_t length : {240u, 241u, 254u, 255u}) {
    SCOPED_TRACE(length);
    test::TempDir dir;
    std::string out = dir.path(std::string(length, 'n'));
    test::writeFile(out, OLD_OUTPUT);
    struct stat before {};
    stat(out.c_str(), &before);
    EXPECT_EQ(test::runInProcess({"-n", out}).status, 0);
    struct stat after {};
    stat(out.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
    EXPECT_FALSE(hasTemporary(dir.root));
  }
}

// A temporary that cannot be made, or not given the old file's attributes,
// fails the run with the reason and leaves the old output byte for byte;
// only a directory that refuses new files by permission still has the
// writable file written in place.
TEST(AtomicOutput, ATemporaryOrAnError) {
  struct Case {
    int temporaryError;
    int prepareError;
    const char* err;  // empty for a file written in place
  };
  const Case cases[] = {
      {ENOSPC, 0, "No space left on device"},
      {EDQUOT, 0, "Disk quota exceeded"},
      {EIO, 0, "Input/output error"},
      {EMFILE, 0, "Too many open files"},
      {EINTR, 0, "Interrupted system call"},
      {ENAMETOOLONG, 0, "File name too long"},
      {0, EIO, "Input/output error"},
      {0, EPERM, "Operation not permitted"},
      {0, ENOTSUP, "Operation not supported"},
      {EACCES, 0, ""},
      {EPERM, 0, ""},
      {EROFS, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strerror(c.temporaryError != 0 ? c.temporaryError : c.prepareError));
    SCOPED_TRACE(c.temporaryError != 0 ? "making the temporary" : "preparing it");
    test::TempDir dir;
    std::string out = dir.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    struct stat before {};
    stat(out.c_str(), &before);
    IoFaultPlan plan;
    plan.replacement.temporaryError = c.temporaryError;
    plan.replacement.prepareError = c.prepareError;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", out});
    struct stat after {};
    stat(out.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (c.err[0] == '\0') {
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, out + ": " + c.err + "\n");
      EXPECT_EQ(test::readFile(out), test::toBytes(OLD_OUTPUT));
    }
    EXPECT_FALSE(hasTemporary(dir.root));
  }
}

// A new output whose temporary cannot be made is not created at all.
TEST(AtomicOutput, ANewOutputWithoutTemporaryIsAnError) {
  for (int error : {ENOSPC, EACCES}) {
    SCOPED_TRACE(strerror(error));
    test::TempDir dir;
    IoFaultPlan plan;
    plan.replacement.temporaryError = error;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", dir.path("out.xdc")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.path("out.xdc") + ": " + strerror(error) + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.root));
  }
}

// Whether the run ends within `milliseconds`; it is left running if not.
bool endsWithin(pid_t child, int milliseconds, int* status) {
  for (int i = 0; i < milliseconds; ++i) {
    if (waitpid(child, status, WNOHANG) == child) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Runs that write one file in place, through two of its hard links, take
// turns: the file is one run's whole file, never a mix of both. The first
// run holds the file with a short list still to come; the second, with a
// long list at hand, is given time to write the file meanwhile, which only
// a run that does not wait for the first could use. The short list written
// last over a longer file would leave a mix.
TEST(AtomicOutput, ConcurrentRunsInPlaceLeaveOneRunsFile) {
  Scratch s;
  const std::string large = bigList(50000);
  const std::string small = "FooApi\nBarApi\n";
  test::writeFile(s.dir.path("large.txt"), large);
  test::writeFile(s.dir.path("small.txt"), small);
  ASSERT_EQ(test::runInProcess({"-f", s.dir.path("large.txt"), s.dir.path("large.xdc")}).status, 0);
  ASSERT_EQ(test::runInProcess({"-d", s.dir.path("small.txt"), s.dir.path("small.xdc")}).status, 0);
  test::writeFile(s.path("out.xdc"), OLD_OUTPUT);
  ASSERT_EQ(link(s.path("out.xdc").c_str(), s.path("other.xdc").c_str()), 0);
  HeldList first(s.path("first.fifo"));
  HeldList second(s.path("second.fifo"));
  pid_t a = start({"-d", "first.fifo", "out.xdc"}, s.work);
  first.hold();
  // The first run has the file once it has emptied it.
  for (int i = 0; i < 20000 && test::readFile(s.path("out.xdc")).size() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(test::readFile(s.path("out.xdc")).empty());
  pid_t b = start({"-f", "second.fifo", "other.xdc"}, s.work);
  second.hold();
  std::thread feeder([&] { second.release(large); });
  int statusB = 0;
  bool secondEndedFirst = endsWithin(b, 500, &statusB);
  first.release(small);
  int statusA = test::finishProcess(a);
  if (!secondEndedFirst) statusB = test::finishProcess(b);
  feeder.join();
  ASSERT_TRUE(WIFEXITED(statusA) && WIFEXITED(statusB));
  EXPECT_EQ(WEXITSTATUS(statusA), 0);
  EXPECT_EQ(WEXITSTATUS(statusB), 0);
  test::Bytes out = test::readFile(s.path("out.xdc"));
  EXPECT_TRUE(out == test::readFile(s.dir.path("large.xdc")) ||
              out == test::readFile(s.dir.path("small.xdc")))
      << "the output is neither run's file: " << out.size() << " bytes";
  EXPECT_EQ(test::readFile(s.path("other.xdc")), out);
}

// An output turned into a directory while the list is read: the complete
// temporary cannot take its place. A new output's name is taken, and an
// existing one's entry no longer is the file that was to be replaced: both
// are reported as a replaced output, the directory left as it is and no
// temporary left.
TEST(AtomicOutput, AnOutputThatBecameADirectory) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "an existing output" : "a new output");
    Scratch s;
    HeldList list(s.path("apis.fifo"));
    if (existed) test::writeFile(s.path("out.xdc"), OLD_OUTPUT);
    test::writeFile(s.dir.path("stdout"), "");
    pid_t child = start({"-f", "apis.fifo", "out.xdc"}, s.work, {}, s.dir.path("stdout"));
    list.hold();
    ASSERT_TRUE(waitForTemporary(s.work));
    if (existed) rename(s.path("out.xdc").c_str(), s.dir.path("aside").c_str());
    ASSERT_EQ(mkdir(s.path("out.xdc").c_str(), 0700), 0);
    test::writeFile(s.path("out.xdc/kept"), "");
    list.release("FooApi\n");
    int status = test::finishProcess(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    test::Bytes out = test::readFile(s.dir.path("stdout"));
    test::Bytes err = test::readFile(s.dir.path("stderr"));
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "QORVEN: out.xdc was replaced by another file during the run and is left as it "
              "is\n");
    EXPECT_EQ(std::string(err.begin(), err.end()), "");
    if (existed) {
      EXPECT_EQ(test::readFile(s.dir.path("aside")), test::toBytes(OLD_OUTPUT));
    }
    EXPECT_EQ(entries(s.path("out.xdc")), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(entries(s.work), (std::vector<std::string>{"apis.fifo", "out.xdc"}));
  }
}

TEST(AtomicOutput, FifoAsListAndOutputIsRefused) {
  Scratch s;
  HeldList list(s.path("both.fifo"));
  test::writeFile(s.dir.path("stdout"), "");
  pid_t child = start({"-f", "both.fifo", "both.fifo"}, s.work, {}, s.dir.path("stdout"));
  list.hold();
  int status = test::finishProcess(child);
  list.release("");
  ASSERT_TRUE(WIFEXITED(status)) << "the run hung";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  test::Bytes out = test::readFile(s.dir.path("stdout"));
  EXPECT_EQ(std::string(out.begin(), out.end()),
            "QORVEN: Input file and output file are the same file\n");
}

TEST(AtomicOutput, LinksPermissionsAndUmask) {
  Scratch s;
  const test::Layout mtSafe = test::loadLayout("mt_safe");
  auto run = [&](const std::string& output, const std::function<void()>& setup = {}) {
    int status = test::finishProcess(start({"-n", output}, s.work, setup));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  auto modeOf = [](const std::string& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status;
  };

  // Every name of a file with several links sees the new bytes.
  test::writeFile(s.path("linked"), OLD_OUTPUT);
  ASSERT_EQ(link(s.path("linked").c_str(), s.path("other-name").c_str()), 0);
  run("linked");
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("other-name")), mtSafe));

  // A symbolic link stays a link; its target is replaced.
  test::writeFile(s.path("target"), OLD_OUTPUT);
  ASSERT_EQ(symlink("target", s.path("link").c_str()), 0);
  run("link");
  EXPECT_TRUE(S_ISLNK(modeOf(s.path("link")).st_mode));
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("target")), mtSafe));

  // A link into another directory: its target is replaced there, as a new
  // file, not written in place.
  mkdir(s.path("sub").c_str(), 0700);
  test::writeFile(s.path("sub/far"), OLD_OUTPUT);
  ASSERT_EQ(symlink("sub/far", s.path("far-link").c_str()), 0);
  ino_t farBefore = modeOf(s.path("sub/far")).st_ino;
  run("far-link");
  EXPECT_TRUE(S_ISLNK(modeOf(s.path("far-link")).st_mode));
  EXPECT_NE(modeOf(s.path("sub/far")).st_ino, farBefore) << "written in place";
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("sub/far")), mtSafe));

  // A dangling link stays a link too; its target is created, in place.
  ASSERT_EQ(symlink("created", s.path("dangling").c_str()), 0);
  run("dangling");
  EXPECT_TRUE(S_ISLNK(modeOf(s.path("dangling")).st_mode));
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("created")), mtSafe));

  // An existing output keeps its permission bits; a new one gets the umask's.
  test::writeFile(s.path("kept"), OLD_OUTPUT);
  chmod(s.path("kept").c_str(), 0604);
  ino_t before = modeOf(s.path("kept")).st_ino;
  run("kept", [] { umask(077); });
  EXPECT_EQ(modeOf(s.path("kept")).st_mode & 07777, 0604u);
  EXPECT_NE(modeOf(s.path("kept")).st_ino, before) << "the file was not replaced";
  run("new-027", [] { umask(027); });
  EXPECT_EQ(modeOf(s.path("new-027")).st_mode & 07777, 0640u);
  run("new-000", [] { umask(0); });
  EXPECT_EQ(modeOf(s.path("new-000")).st_mode & 07777, 0666u);
  EXPECT_FALSE(hasTemporary(s.work));
}

// The modes a run gives: the target a dangling link leads to is made as
// the plain open makes a file, 0666 less the umask; a replaced file keeps
// its sticky bit with its permission bits; and the temporary that replaces
// a file is private from the moment it exists, since a file of 0600 could
// be opened by others before it took the old file's bits.
TEST(AtomicOutput, TheModesAFileIsMadeWith) {
  for (mode_t mask : {0000u, 0002u, 0027u}) {
    SCOPED_TRACE(testing::Message() << "a dangling link's target, umask 0" << std::oct << mask);
    Scratch s;
    ASSERT_EQ(symlink("created", s.path("dangling").c_str()), 0);
    int status = test::finishProcess(start({"-n", "dangling"}, s.work, [mask] { umask(mask); }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat made {};
    ASSERT_EQ(lstat(s.path("created").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0666u & ~mask);
  }
  for (mode_t kept : {01644u, 01600u, 0644u}) {
    SCOPED_TRACE(testing::Message() << "a replaced file of mode 0" << std::oct << kept);
    test::TempDir dir;
    std::string out = dir.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    ASSERT_EQ(chmod(out.c_str(), kept), 0);
    static mode_t temporaryMode;
    temporaryMode = 0;
    IoFaultPlan plan;
    plan.replacement.afterTemporary = [](int directory, const char* name) {
      struct stat made {};
      EXPECT_EQ(fstatat(directory, name, &made, AT_SYMLINK_NOFOLLOW), 0);
      temporaryMode = made.st_mode & 07777;
    };
    ScopedIoFaultPlan faults(plan);
    mode_t saved = umask(0);
    test::RunResult run = test::runInProcess({"-n", out});
    umask(saved);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(temporaryMode, 0600u) << std::oct << temporaryMode;
    struct stat after {};
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, kept) << std::oct << (after.st_mode & 07777);
    EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
  }
}

// A link to a FIFO that has a reader is opened without blocking, to be
// examined; written to, it must block as the plain open's descriptor would,
// or a reader slower than the run makes a write fail with EAGAIN.
TEST(AtomicOutput, ALinkToAFifoIsWrittenBlocking) {
  test::TempDir dir;
  std::string fifo = dir.path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("pipe", dir.path("link").c_str()), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const char* name : {"link", "pipe"}) {
    SCOPED_TRACE(name);
    OutputFile out;
    ASSERT_EQ(openOutput(out, dir.path(name).c_str()), IO_OK) << strerror(errno);
    EXPECT_EQ(out.replacement.temporaryPath[0], '\0') << "a FIFO is written in place";
    int flags = fcntl(out.fd, F_GETFL);
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    abandonOutput(out);
  }
  close(reader);
}

TEST(AtomicOutput, AnOutputThatCannotBeExaminedIsReported) {
  test::TempDir dir;
  test::writeFile(dir.path("in.txt"), "FooApi\n");
  test::writeFile(dir.path("out"), OLD_OUTPUT);
  IoFaultPlan plan;
  plan.failPathIdentity = true;
  ScopedIoFaultPlan faults(plan);
  for (const char* mode : {"-f", "-d"}) {
    SCOPED_TRACE(mode);
    test::RunResult run = test::runInProcess({mode, dir.path("in.txt"), dir.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.path("out") + ": Input/output error\n");
    EXPECT_EQ(test::readFile(dir.path("out")), test::toBytes(OLD_OUTPUT));
  }
}

TEST(AtomicOutput, NullDeviceAsListAndOutputIsAllowed) {
  // Nothing can be lost there, so the same-file check lets it pass.
  test::RunResult run = test::runInProcess({"-d", "/dev/null", "/dev/null"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
}

TEST(AtomicOutput, FullDiskOnASmallFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  Scratch s;
  std::string disk = s.path("disk");
  mkdir(disk.c_str(), 0700);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  }
  test::writeFile(s.path("apis.txt"), bigList(10000));
  test::writeFile(disk + "/out.xdc", OLD_OUTPUT);
  test::RunResult run = test::runInProcess({"-f", s.path("apis.txt"), disk + "/out.xdc"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error writing to output file\n");
  EXPECT_EQ(test::readFile(disk + "/out.xdc"), test::toBytes(OLD_OUTPUT));
  EXPECT_EQ(entries(disk), (std::vector<std::string>{"out.xdc"}));
  umount(disk.c_str());
}

// An output written in place (two names) past the file-size limit: the
// write fails and is reported, status 1, rather than the run ending by
// SIGXFSZ with no word.
TEST(AtomicOutput, AnOutputInPlacePastTheFileSizeLimitIsReported) {
  Scratch s;
  test::writeFile(s.path("apis.txt"), bigList(2000));
  test::writeFile(s.path("out.xdc"), OLD_OUTPUT);
  ASSERT_EQ(link(s.path("out.xdc").c_str(), s.path("twin.xdc").c_str()), 0);
  int status = test::finishProcess(start({"-f", "apis.txt", "out.xdc"}, s.work, [] {
    rlimit small{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &small);
  }));
  ASSERT_TRUE(WIFEXITED(status)) << std::hex << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  test::Bytes err = test::readFile(s.dir.path("stderr"));
  EXPECT_EQ(std::string(err.begin(), err.end()), "out.xdc: " + std::string(strerror(EFBIG)) + "\n");
}

// Where the file system offers no flock (ENOLCK), a file written in place
// is locked with fcntl instead, so the run waits for a run holding that
// lock; where neither lock can be taken, the run refuses and leaves the
// file as it was rather than mix its bytes with another run's.
TEST(AtomicOutput, WithoutFlockARunInPlaceStillTakesItsTurn) {
  test::TempDir dir;
  std::string out = dir.path("out.xdc");
  test::writeFile(out, OLD_OUTPUT);
  ASSERT_EQ(link(out.c_str(), dir.path("twin.xdc").c_str()), 0);
  {
    SCOPED_TRACE("no lock at all");
    IoFaultPlan plan;
    plan.replacement.lockError = ENOLCK;
    plan.replacement.rangeLockError = ENOLCK;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, out + ": " + strerror(ENOLCK) + "\n");
    EXPECT_EQ(test::readFile(out), test::toBytes(OLD_OUTPUT));
  }
  SCOPED_TRACE("an fcntl lock held by another");
  int held = open(out.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &whole), 0);
  pid_t child = fork();
  if (child == 0) {
    close(held);  // the lock stays the parent's alone
    IoFaultPlan plan;
    plan.replacement.lockError = ENOLCK;
    ScopedIoFaultPlan faults(plan);
    _exit(test::runInProcess({"-n", out}).status);
  }
  int status = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the run did not wait for the lock";
  EXPECT_EQ(test::readFile(out), test::toBytes(OLD_OUTPUT));
  close(held);
  status = test::finishProcess(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
}

// A small ext4 file system in an image file, loop-mounted for the life of a
// scope (it is unmounted however the scope is left): where a temporary's
// directory can be made append-only. `reason` says why there is none here.
struct LoopExt4 {
  std::string image;
  std::string root;
  std::string reason;
  bool mounted = false;
  explicit LoopExt4(const Scratch& s) : image(s.dir.path("ext4.img")), root(s.path("disk")) {
    if (geteuid() != 0) {
      reason = "loop-mounting a file system needs root";
      return;
    }
    mkdir(root.c_str(), 0700);
    std::string make = "truncate -s 4M '" + image + "' && mkfs.ext4 -q -F '" + image +
                       "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + root +
                       "' >/dev/null 2>&1";
    mounted = std::system(make.c_str()) == 0;
    if (!mounted) reason = "no mkfs.ext4, loop devices or mount here";
  }
  ~LoopExt4() {
    if (mounted && umount(root.c_str()) != 0) umount2(root.c_str(), MNT_DETACH);
  }
  LoopExt4(const LoopExt4&) = delete;
  LoopExt4& operator=(const LoopExt4&) = delete;
};

// Sets or clears the append-only flag of a directory (chattr +a / -a).
bool setAppendOnly(const std::string& directory, bool on) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// An append-only directory takes new files but never gives a name up: no
// temporary could take the output's place there, nor be removed. The run
// finds that out before writing and writes as the plain open would, a new
// output as well as an old one; and where a temporary already made there
// cannot be removed after a failure, the run fails with the reason.
TEST(AtomicOutput, AnAppendOnlyDirectoryIsWrittenInPlace) {
  Scratch s;
  LoopExt4 disk(s);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  std::string dir = disk.root + "/append";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  test::writeFile(dir + "/old.xdc", OLD_OUTPUT);
  if (!setAppendOnly(dir, true)) GTEST_SKIP() << "no append-only flag here: " << strerror(errno);
  for (const char* name : {"old.xdc", "new.xdc"}) {
    SCOPED_TRACE(name);
    test::RunResult run = test::runInProcess({"-n", dir + "/" + name});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(test::matchesLayout(test::readFile(dir + "/" + name), test::loadLayout("mt_safe")));
  }
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"new.xdc", "old.xdc"}));
  {
    SCOPED_TRACE("made append-only as the temporary is made, which then fails");
    ASSERT_TRUE(setAppendOnly(dir, false));
    static std::string flagged;
    static std::string temporary;
    flagged = dir;
    IoFaultPlan plan;
    plan.replacement.beforeTemporary = [](const char* name) {
      temporary = name;
      EXPECT_TRUE(setAppendOnly(flagged, true));
    };
    plan.replacement.prepareError = EIO;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", dir + "/old.xdc"});
    EXPECT_EQ(run.status, 1);
    // What is left is the temporary, so the line names it.
    EXPECT_EQ(run.err, dir + "/" + temporary + ": " + strerror(EPERM) + "\n");
  }
  EXPECT_TRUE(test::matchesLayout(test::readFile(dir + "/old.xdc"), test::loadLayout("mt_safe")));
  setAppendOnly(dir, false);
  EXPECT_TRUE(hasTemporary(dir)) << "reported, since it could not be removed";
}

// A file bind-mounted over the output: no rename can replace a mount point,
// so the run writes the mounted file in place, as the plain open would,
// instead of writing a whole temporary first to be refused at its rename.
TEST(AtomicOutput, ABindMountedOutputIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  Scratch s;
  test::writeFile(s.dir.path("mounted.xdc"), OLD_OUTPUT);
  test::writeFile(s.path("out.xdc"), "the file under the mount");
  if (mount(s.dir.path("mounted.xdc").c_str(), s.path("out.xdc").c_str(), nullptr, MS_BIND,
            nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here: " << strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{s.path("out.xdc")};
  // A mount point within one file system shows only by its mount id.
  struct statx mounted {};
  if (statx(AT_FDCWD, s.path("out.xdc").c_str(), 0, STATX_MNT_ID, &mounted) != 0 ||
      (mounted.stx_mask & STATX_MNT_ID) == 0 || mounted.stx_mnt_id == 0) {
    GTEST_SKIP() << "no mount ids here (statx)";
  }
  test::RunResult run = test::runInProcess({"-n", s.path("out.xdc")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("out.xdc")), test::loadLayout("mt_safe")));
  EXPECT_FALSE(hasTemporary(s.work));
}

}  // namespace
}  // namespace qorven
