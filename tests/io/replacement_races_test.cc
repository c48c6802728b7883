// What concurrent runs and neighbours moving in the output's directory
// leave at the output path: one run's complete file, never a mix; an entry
// that changed under the run left as it is, and the run refused; a file
// written in place taken in turns, by flock or by fcntl.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "io/fault_plan.h"
#include "io/replacement_runs.h"
#include "test_support.h"

namespace qorven {
namespace {

using namespace atomic_output;

// The files each of two concurrent runs writes alone, large.xdc by -f of
// the large list and small.xdc by -d of the small one, to hold the output to.
void writeRunsFiles(const Scratch& s, const std::string& large, const std::string& small) {
  test::writeFile(s.dir.path("large.txt"), large);
  test::writeFile(s.dir.path("small.txt"), small);
  ASSERT_EQ(test::runInProcess({"-f", s.dir.path("large.txt"), s.dir.path("large.xdc")}).status, 0);
  ASSERT_EQ(test::runInProcess({"-d", s.dir.path("small.txt"), s.dir.path("small.xdc")}).status, 0);
}

// Two runs making one new output at once: the first to commit makes it; the
// other finds the name taken by then and leaves that file as it is, status 1.
TEST(AtomicOutput, ConcurrentRunsLeaveOneRunsFile) {
  Scratch s;
  const std::string large = bigList(50000);
  const std::string small = "FooApi\nBarApi\n";
  ASSERT_NO_FATAL_FAILURE(writeRunsFiles(s, large, small));
  HeldList first(s.path("first.fifo"));
  HeldList second(s.path("second.fifo"));
  pid_t a = start({"-f", "first.fifo", "out.xdc"}, s.work);
  first.hold();
  pid_t b = start({"-d", "second.fifo", "out.xdc"}, s.work);
  second.hold();
  // Both runs have found no output and made their temporaries before either
  // goes on: else the later one could find the first's file and replace it,
  // which is a run of its own, not this race.
  auto temporaries = [&s] {
    std::size_t count = 0;
    for (const std::string& name : entries(s.work)) {
      if (name.find(".qorven-") != std::string::npos) ++count;
    }
    return count;
  };
  for (int i = 0; i < 20000 && temporaries() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(temporaries(), 2u) << "the two runs never made their temporaries";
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

// An output's name taken by someone else while the run reads its list, once
// the run has its temporary: a new output's name, or an existing one's whose
// file was moved aside, so that the entry no longer is the file that was to
// be replaced. The complete temporary cannot take its place: what took the
// name (a private file of theirs, a directory) is left as it is, kind, mode
// and contents, the moved file too, and the run fails as for a replaced
// output, leaving no temporary.
TEST(AtomicOutput, WhatTookTheOutputsNameDuringTheRunIsLeftAsItIs) {
  struct Case {
    const char* label;
    bool existed;    // the output existed, and is moved aside first
    bool directory;  // a directory takes the name; else a private file
  };
  const Case cases[] = {
      {"a private file at a new output's name", false, false},
      {"a private file at an existing output's name", true, false},
      {"a directory at a new output's name", false, true},
      {"a directory at an existing output's name", true, true},
  };
  const std::string theirs = "a private file of someone else's";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Scratch s;
    HeldList list(s.path("apis.fifo"));
    if (c.existed) test::writeFile(s.path("out.xdc"), OLD_OUTPUT);
    test::writeFile(s.dir.path("stdout"), "");
    pid_t child = start({"-f", "apis.fifo", "out.xdc"}, s.work, {}, s.dir.path("stdout"));
    list.hold();
    ASSERT_TRUE(waitForTemporary(s.work));
    if (c.existed) {
      ASSERT_EQ(rename(s.path("out.xdc").c_str(), s.dir.path("aside").c_str()), 0);
    }
    if (c.directory) {
      ASSERT_EQ(mkdir(s.path("out.xdc").c_str(), 0700), 0);
      test::writeFile(s.path("out.xdc/kept"), "");
    } else {
      int fd = open(s.path("out.xdc").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
      ASSERT_EQ(fchmod(fd, 0600), 0);
      close(fd);
    }
    struct stat made {};
    ASSERT_EQ(lstat(s.path("out.xdc").c_str(), &made), 0);
    list.release("FooApi\n");
    int status = test::finishProcess(child);
    ASSERT_TRUE(WIFEXITED(status)) << std::hex << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readSmall(s.dir.path("stdout")), "QORVEN: out.xdc" + REPLACED_MESSAGE);
    EXPECT_EQ(readSmall(s.dir.path("stderr")), "");
    struct stat after {};
    ASSERT_EQ(lstat(s.path("out.xdc").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, made.st_ino) << "what took the name was replaced";
    EXPECT_EQ(after.st_mode, made.st_mode);
    if (c.directory) {
      EXPECT_TRUE(S_ISDIR(after.st_mode));
      EXPECT_EQ(entries(s.path("out.xdc")), (std::vector<std::string>{"kept"}));
    } else {
      EXPECT_TRUE(S_ISREG(after.st_mode));
      EXPECT_EQ(after.st_mode & 07777, 0600u);
      EXPECT_EQ(readSmall(s.path("out.xdc")), theirs);
    }
    if (c.existed) {
      EXPECT_EQ(test::readFile(s.dir.path("aside")), test::toBytes(OLD_OUTPUT));
    }
    EXPECT_EQ(entries(s.work), (std::vector<std::string>{"apis.fifo", "out.xdc"}));
  }
}

// The same just before the commit, by the rename that refuses to replace,
// by the link made where the system has no such rename, and by a rename
// after a look at the name where the file system has no hard links either:
// whatever took the name (a file, a link, a directory) is left as it is and
// the run is refused; with the name free, each way makes the output and
// leaves no temporary behind.
TEST(AtomicOutput, ANewOutputIsCommittedOnlyToAFreeName) {
  enum Newcomer { NONE, FILE_0600, LINK, DIRECTORY };
  const char* const NEWCOMER_NAMES[] = {"nothing", "a file of 0600", "a link", "a directory"};
  enum Way { NO_REPLACE, BY_LINK, BY_LOOK };
  const char* const WAY_NAMES[] = {"by a rename that does not replace", "by a link",
                                   "by a rename after a look, with no hard links"};
  for (Way way : {NO_REPLACE, BY_LINK, BY_LOOK}) {
    for (Newcomer newcomer : {NONE, FILE_0600, LINK, DIRECTORY}) {
      SCOPED_TRACE(WAY_NAMES[way]);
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
      plan.replacement.withoutNoReplace = way != NO_REPLACE;
      if (way == BY_LOOK) plan.replacement.linkError = EPERM;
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
  ASSERT_NO_FATAL_FAILURE(writeRunsFiles(s, large, small));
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

// Each error by which a file system says it has no flock: a file written
// in place is locked with fcntl instead, and written.
TEST(AtomicOutput, EachRefusalOfFlockFallsBackToAnFcntlLock) {
  for (int error : {ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL}) {
    SCOPED_TRACE(strerror(error));
    test::TempDir dir;
    std::string out = dir.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    ASSERT_EQ(link(out.c_str(), dir.path("twin.xdc").c_str()), 0);
    IoFaultPlan plan;
    plan.replacement.lockError = error;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
  }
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

}  // namespace
}  // namespace qorven
