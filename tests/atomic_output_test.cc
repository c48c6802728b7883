// What a failed, interrupted or concurrent run leaves at the output path:
// the old file byte for byte, or one run's complete file, never a partial
// one; and where the output cannot be replaced, the same file written in
// place. Runs the built qorven as a process, so that signals, limits and
// umasks act on it as they would from a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "xdc/file_io.h"

namespace qorven {
namespace {

const std::string OLD_OUTPUT = "an older output, kept byte for byte";

// qorven started in `directory` with its standard streams on /dev/null, or
// its standard output on `stdoutPath`; `setup` runs in the child first.
pid_t start(const std::vector<std::string>& args, const std::string& directory,
            const std::function<void()>& setup = {}, const std::string& stdoutPath = "/dev/null",
            const std::string& binary = QORVEN_BINARY) {
  std::vector<const char*> argv = test::commandVector(binary, args);
  pid_t child = fork();
  if (child == 0) {
    int out = open(stdoutPath.c_str(), O_WRONLY);
    int err = open((directory + "/../stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(directory.c_str()) != 0) {
      _exit(127);
    }
    if (setup) setup();
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  return child;
}

// The raw wait status, or -1 when the run did not end within 20 seconds
// (it is killed then).
int finish(pid_t child) {
  int status = 0;
  for (int i = 0; i < 20000; ++i) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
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

// A scratch directory with a work directory inside, so that what qorven
// leaves in the work directory can be listed apart from the test's own files.
struct Scratch {
  test::TempDir dir;
  std::string work = dir.path("work");
  Scratch() { mkdir(work.c_str(), 0700); }
  std::string path(const std::string& name) const { return work + "/" + name; }
};

// A list that a run reads through a FIFO, so the test decides when it ends.
struct HeldList {
  std::string path;
  int writer = -1;
  explicit HeldList(std::string fifo) : path(std::move(fifo)) { mkfifo(path.c_str(), 0600); }
  // Opens the write end once the run has opened the read end; fails the test
  // rather than waiting for ever when the run never does.
  void hold() {
    for (int i = 0; i < 20000 && writer < 0; ++i) {
      writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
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
  Scratch s;
  test::writeFile(s.path("apis.txt"), bigList(20000));
  test::writeFile(s.path("out.xdc"), OLD_OUTPUT);
  // A file-size limit with SIGXFSZ ignored makes a real write fail.
  pid_t child = start({"-f", "apis.txt", "out.xdc"}, s.work, [] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  int status = finish(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(test::readFile(s.path("out.xdc")), test::toBytes(OLD_OUTPUT));
  EXPECT_EQ(entries(s.work), (std::vector<std::string>{"apis.txt", "out.xdc"}));
}

TEST(AtomicOutput, SignalsMidListLeaveTheOldOutput) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Scratch s;
    HeldList list(s.path("apis.fifo"));
    test::writeFile(s.path("out.xdc"), OLD_OUTPUT);
    pid_t child = start({"-d", "apis.fifo", "out.xdc"}, s.work);
    list.hold();
    ASSERT_TRUE(waitForTemporary(s.work));
    kill(child, sig);
    int status = finish(child);
    list.release("");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(test::readFile(s.path("out.xdc")), test::toBytes(OLD_OUTPUT));
    EXPECT_EQ(entries(s.work), (std::vector<std::string>{"apis.fifo", "out.xdc"}));
  }
}

TEST(AtomicOutput, NoOutputIsCreatedByAnInterruptedRun) {
  Scratch s;
  HeldList list(s.path("apis.fifo"));
  pid_t child = start({"-f", "apis.fifo", "out.xdc"}, s.work);
  list.hold();
  ASSERT_TRUE(waitForTemporary(s.work));
  kill(child, SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(finish(child)));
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
  int status = finish(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("out.xdc")), test::loadLayout("funnel")));
}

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
  int statusA = finish(a);
  int statusB = finish(b);
  ASSERT_TRUE(WIFEXITED(statusA) && WIFEXITED(statusB));
  EXPECT_EQ(WEXITSTATUS(statusA), 0);
  EXPECT_EQ(WEXITSTATUS(statusB), 0);
  test::Bytes out = test::readFile(s.path("out.xdc"));
  EXPECT_TRUE(out == test::readFile(s.dir.path("large.xdc")) ||
              out == test::readFile(s.dir.path("small.xdc")))
      << "the output is neither run's file: " << out.size() << " bytes";
  EXPECT_FALSE(hasTemporary(s.work));
}

TEST(AtomicOutput, FifoAsListAndOutputIsRefused) {
  Scratch s;
  HeldList list(s.path("both.fifo"));
  test::writeFile(s.dir.path("stdout"), "");
  pid_t child = start({"-f", "both.fifo", "both.fifo"}, s.work, {}, s.dir.path("stdout"));
  list.hold();
  int status = finish(child);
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
    int status = finish(start({"-n", output}, s.work, setup));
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

TEST(AtomicOutput, HelpOnAFullStandardOutputFails) {
  if (!test::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    std::string binary;
    std::string expected;
  };
  const Case cases[] = {
      {QORVEN_BINARY, "qorven: cannot write to standard output: No space left on device\n"},
      {XDCDUMP_BINARY, "xdcdump: cannot write to standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary);
    Scratch s;
    int status = finish(start({"-h"}, s.work, {}, "/dev/full", c.binary));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    test::Bytes err = test::readFile(s.dir.path("stderr"));
    EXPECT_EQ(std::string(err.begin(), err.end()), c.expected);
  }
}

// Standard output redirected to a file, and /dev/stdout as the output: the
// unknown-option message must go out before the output is opened, which
// empties the file, or it would land at exit over the XDC data's first bytes.
TEST(AtomicOutput, MessagesGoOutBeforeTheOutputOnStandardOutput) {
  Scratch s;
  test::writeFile(s.dir.path("stdout"), "");
  int status = finish(start({"-x", "-n", "/dev/stdout"}, s.work, {}, s.dir.path("stdout")));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(
      test::matchesLayout(test::readFile(s.dir.path("stdout")), test::loadLayout("mt_safe")));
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

TEST(AtomicOutput, XdcdumpStopsAtTheTrailingBytesOfAStream) {
  if (!test::fileExists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  test::RunResult run = test::runDumpInProcess({"/dev/zero"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("offset 32: trailing bytes after the last bag\n"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace qorven
