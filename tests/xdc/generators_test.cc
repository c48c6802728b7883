#include "xdc/generators.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "io/fault_plan.h"
#include "io/file_io.h"
#include "test_support.h"

namespace qorven {
namespace {

const char* const TWO_APIS = "FooApi\nBarApi\n";

// A command line whose words "IN" and "OUT" stand for a list file holding
// `list` and the output file, and the layout the output must have.
struct FileCase {
  const char* label;
  std::vector<std::string> args;
  const char* list;
  const char* layout;
};

// clang-format off
const FileCase FILE_CASES[] = {
    {"MtSafe", {"-n", "OUT"}, nullptr, "mt_safe"},
    {"MtSafePreemptible", {"-n", "-p", "OUT"}, nullptr, "mt_safe_preemptible"},
    {"MtSafeInApplication", {"-n", "-a", "App", "OUT"}, nullptr, "mt_safe_app"},
    {"MtUnsafe", {"-u", "OUT"}, nullptr, "mt_unsafe"},
    {"Preemptible", {"-p", "OUT"}, nullptr, "preemptible"},
    {"ApplicationAlone", {"-a", "App", "OUT"}, nullptr, "app"},
    {"EmptyApplicationName", {"-a", "", "OUT"}, nullptr, "app_empty"},
    {"ApplicationMtUnsafe", {"-a", "App", "-u", "OUT"}, nullptr, "app_mt_unsafe"},
    {"NoOption", {"OUT"}, nullptr, "header_only"},
    {"FunnelList", {"-f", "IN", "OUT"}, TWO_APIS, "funnel"},
    {"FunnelListCrLf", {"-f", "IN", "OUT"}, "FooApi\r\nBarApi\r\n", "funnel"},
    {"FunnelListLastLineWithoutLineFeed", {"-f", "IN", "OUT"}, "FooApi\nBarApi", "funnel"},
    {"FunnelListWithComments", {"-f", "IN", "OUT"}, "# mine\nFooApi, 1\n\nBarApi\n", "funnel"},
    {"FunnelEmptyList", {"-f", "IN", "OUT"}, "", "funnel_empty"},
    {"FunnelOnlyComments", {"-f", "IN", "OUT"}, "# one\n#two\n\n", "funnel_empty"},
    {"FunnelPreemptible", {"-p", "-f", "IN", "OUT"}, TWO_APIS, "funnel_preemptible"},
    {"FunnelMtUnsafe", {"-f", "-u", "IN", "OUT"}, TWO_APIS, "funnel_mt_unsafe"},
    {"FunnelInApplication", {"-a", "App", "-f", "IN", "OUT"}, TWO_APIS, "funnel_app"},
    {"SmpAll", {"-b", "OUT"}, nullptr, "smp_all"},
    {"SmpAllPreemptible", {"-b", "-p", "OUT"}, nullptr, "smp_all_preemptible"},
    {"SmpList", {"-d", "IN", "OUT"}, TWO_APIS, "smp_list"},
    {"SmpEmptyList", {"-d", "IN", "OUT"}, "", "smp_list_empty"},
    {"SmpListMtUnsafeInApplication", {"-d", "-u", "-a", "App", "IN", "OUT"}, TWO_APIS,
     "smp_list_mt_unsafe_app"},
};
// clang-format on

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.label; }

std::vector<std::string> withPaths(const std::vector<std::string>& args, const test::TempDir& dir) {
  std::vector<std::string> result;
  for (const std::string& arg : args) {
    if (arg == "IN") {
      result.push_back(dir.path("in.txt"));
    } else if (arg == "OUT") {
      result.push_back(dir.path("out.xdc"));
    } else {
      result.push_back(arg);
    }
  }
  return result;
}

class GeneratedFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(GeneratedFileTest, MatchesItsLayout) {
  const FileCase& c = GetParam();
  test::TempDir dir;
  if (c.list != nullptr) test::writeFile(dir.path("in.txt"), c.list);
  // Output left over from an earlier run is replaced, not appended to.
  test::writeFile(dir.path("out.xdc"), std::string(1000, 'x'));
  test::RunResult run = test::runInProcess(withPaths(c.args, dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(test::matchesLayout(test::readFile(dir.path("out.xdc")), test::loadLayout(c.layout)));
  // The file reads back as valid, with the contents the mode declares.
  test::RunResult dump = test::runDumpInProcess({dir.path("out.xdc")});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.err, "");
  test::Bytes expected = test::readFile(std::string(QORVEN_FIXTURES) + "/" + c.layout + ".dump");
  EXPECT_EQ(dump.out.substr(dump.out.find('\n') + 1),
            std::string(expected.begin(), expected.end()));
  if (c.list != nullptr) {
    EXPECT_EQ(test::readFile(dir.path("in.txt")), test::toBytes(c.list));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, GeneratedFileTest, ::testing::ValuesIn(FILE_CASES),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           return std::string(info.param.label);
                         });

TEST(Generators, OutputThatCannotBeOpenedIsASystemErrorLine) {
  test::TempDir dir;
  test::writeFile(dir.path("in.txt"), TWO_APIS);
  std::string missing = dir.path("no/such/dir/out");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-n", missing},
                                               {missing},
                                               {"-b", missing},
                                               {"-f", dir.path("in.txt"), missing},
                                               {"-d", dir.path("in.txt"), missing}}) {
    SCOPED_TRACE(args[0]);
    test::RunResult run = test::runInProcess(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, missing + ": No such file or directory\n");
  }
}

TEST(Generators, EmptyOutputPathGivesThePlatformTextAlone) {
  test::RunResult run = test::runInProcess({"-n", ""});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "No such file or directory\n");
}

TEST(Generators, ListProblemsLeaveTheOutputUntouched) {
  test::TempDir dir;
  std::string out = dir.path("out.xdc");
  std::string list = dir.path("in.txt");
  test::writeFile(list, TWO_APIS);
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("sub")));
  std::error_code linked;
  std::filesystem::create_hard_link(list, dir.path("hard.txt"), linked);
  ASSERT_FALSE(linked) << linked.message();
  struct Case {
    const char* label;
    std::string input;
    std::string output;
    std::string out;
    std::string err;
  };
  const std::string same = "QORVEN: Input file and output file are the same file\n";
  std::vector<Case> cases = {
      {"missing list", dir.path("none.txt"), out, "",
       dir.path("none.txt") + ": No such file or directory\n"},
      {"directory", dir.path("sub"), out, "", dir.path("sub") + ": Is a directory\n"},
      {"same path", list, list, same, ""},
      {"hard link", list, dir.path("hard.txt"), same, ""},
      {"same file by another spelling", list, dir.path("sub/../in.txt"), same, ""},
  };
#ifdef _WIN32
  // The same file by the separator of Windows.
  cases.push_back({"backslashes", list, dir.path("sub\\..\\in.txt"), same, ""});
#else
  // Windows makes symbolic links only with a privilege a test does not have.
  ASSERT_EQ(symlink(list.c_str(), dir.path("link.txt").c_str()), 0);
  cases.push_back({"output is a symbolic link to the list", list, dir.path("link.txt"), same, ""});
  cases.push_back({"list is a symbolic link to the output", dir.path("link.txt"), list, same, ""});
#endif
  for (const char* mode : {"-f", "-d"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode) + " " + c.label);
      test::writeFile(out, "old");
      test::RunResult run = test::runInProcess({mode, c.input, c.output});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(test::readFile(list), test::toBytes(TWO_APIS));
      EXPECT_EQ(test::readFile(out), test::toBytes("old"));
    }
  }
  std::remove(out.c_str());
  test::RunResult run = test::runInProcess({"-f", dir.path("none.txt"), out});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(test::fileExists(out)) << "a missing list must not create the output";
}

// Windows has no permission bits that a test can take from its own file.
#ifndef _WIN32
TEST(Generators, UnreadableListIsASystemErrorLine) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  test::TempDir dir;
  test::writeFile(dir.path("in.txt"), TWO_APIS);
  chmod(dir.path("in.txt").c_str(), 0);
  test::RunResult run = test::runInProcess({"-f", dir.path("in.txt"), dir.path("out")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, dir.path("in.txt") + ": Permission denied\n");
}
#endif

// Makes the output fail at every point it can: after each number of bytes
// (a full disk), at the step back, at the close. Every such run must end
// with status 1 and an "Error writing" message.
class OutputFaultSweep : public ::testing::TestWithParam<FileCase> {};

TEST_P(OutputFaultSweep, EveryFailureIsReported) {
  const FileCase& c = GetParam();
  test::TempDir dir;
  if (c.list != nullptr) test::writeFile(dir.path("in.txt"), c.list);
  std::vector<std::string> args = withPaths(c.args, dir);
  std::size_t size = test::loadLayout(c.layout).bytes.size();

  auto runWith = [&](const IoFaultPlan& plan) {
    ScopedIoFaultPlan faults(plan);
    return test::runInProcess(args);
  };
  auto expectReportedFailure = [](const test::RunResult& run) {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Error writing"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Error writing"), run.out.rfind("Error writing"))
        << "one failure, one message: " << run.out;
  };

  // A disk that fills after each number of bytes in turn, until there is
  // room for every write of the run, rewrites included.
  std::uint64_t room = 0;
  for (;; ++room) {
    SCOPED_TRACE("disk full after " + std::to_string(room) + " bytes");
    IoFaultPlan plan;
    plan.writableBytes = room;
    test::RunResult run = runWith(plan);
    if (run.status == 0) break;
    expectReportedFailure(run);
    ASSERT_LT(room, size + 200);
  }
  EXPECT_GE(room, size) << "a run that could not write the whole file succeeded";

  if (c.list != nullptr) {
    SCOPED_TRACE("failing step back");
    IoFaultPlan stepBack;
    stepBack.failingStepBack = 1;
    expectReportedFailure(runWith(stepBack));
  }
  SCOPED_TRACE("failing close");
  IoFaultPlan close;
  close.failClose = true;
  expectReportedFailure(runWith(close));
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OutputFaultSweep, ::testing::ValuesIn(FILE_CASES),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           return std::string(info.param.label);
                         });

// Makes the list fail to read after each number of bytes in turn, up to and
// including the read that would find its end: each run must end with
// status 1 and exactly one line, naming the list.
TEST(Generators, ReadFaultSweep) {
  test::TempDir dir;
  const std::string list = "# apis\nFooApi, 1\r\n\nBarApi\n";
  test::writeFile(dir.path("in.txt"), list);
  for (const char* mode : {"-f", "-d"}) {
    for (std::uint64_t readable = 0; readable <= list.size(); ++readable) {
      SCOPED_TRACE(std::string(mode) + " read fails after " + std::to_string(readable) + " bytes");
      IoFaultPlan plan;
      plan.readableBytes = readable;
      plan.readPiece = 5;
      ScopedIoFaultPlan faults(plan);
      test::RunResult run = test::runInProcess({mode, dir.path("in.txt"), dir.path("out")});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, dir.path("in.txt") + ": Input/output error\n");
    }
  }
}

#ifndef _WIN32
// A list can be both too large and unreadable; the copy says which it met
// first. It judges the size of each block as soon as the block is read, and
// stops there, before it reads the next one: a read that would fail past
// the block where the payload stops fitting is never made, and the list is
// too large; a read that fails before that block ends the copy with a read
// error, the list's size never known. The list is a pipe that a thread
// fills with lines of 63 letters, each 64 bytes of payload, for as long as
// it is read, so the payload of -f, which must fit UINT32_MAX - 16 bytes,
// stops fitting within its first 4 GiB.
TEST(Generators, TooLargeOrReadFailedWhicheverComesFirst) {
  if (!test::fileExists("/dev/fd")) GTEST_SKIP() << "no /dev/fd to name the pipe by";
#ifdef QORVEN_TEST_EMULATOR
  // Over 4 GiB through a pipe takes seconds natively and many times that
  // under an emulator; the native and sanitizer suites hold the verdict.
  GTEST_SKIP() << "too slow under an emulator";
#endif
  struct Case {
    const char* label;
    std::uint64_t readableBytes;
    bool tooLarge;
  };
  const Case cases[] = {
      {"the read fails first", std::uint64_t{1} << 20, false},
      {"the list is too large first", (std::uint64_t{4} << 30) + (std::uint64_t{64} << 20), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
#ifdef F_SETPIPE_SZ
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // fewer, larger reads; any size will do
#endif
    std::thread writer([fd = fds[1]] {
      // Once the list is closed, the write fails (EPIPE) instead of ending
      // the process.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      std::vector<char> lines(1 << 20, 'a');
      for (std::size_t i = 63; i < lines.size(); i += 64) lines[i] = '\n';
      while (write(fd, lines.data(), lines.size()) > 0) {
      }
    });
    std::string list = "/dev/fd/" + std::to_string(fds[0]);
    test::RunResult run;
    {
      IoFaultPlan plan;
      plan.readableBytes = c.readableBytes;
      ScopedIoFaultPlan faults(plan);
      run = test::runInProcess({"-f", list, "/dev/null"});
    }
    close(fds[0]);
    writer.join();
    close(fds[1]);
    EXPECT_EQ(run.status, 1);
    if (c.tooLarge) {
      EXPECT_EQ(run.out, "QORVEN: " + list +
                             " holds too many API names: the XDC data would exceed 4294967295 "
                             "bytes\n");
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, list + ": Input/output error\n");
    }
  }
}
#endif

// Calls interrupted by signals and writes that take only part of what they
// are given are no failures: every mode writes the same file through them.
TEST_P(GeneratedFileTest, InterruptedAndShortCallsGiveTheSameFile) {
  const FileCase& c = GetParam();
  test::TempDir dir;
  if (c.list != nullptr) test::writeFile(dir.path("in.txt"), c.list);
  for (std::size_t piece : {1u, 7u}) {
    SCOPED_TRACE(piece);
    IoFaultPlan plan;
    plan.interruptEachCall = true;
    plan.writePiece = piece;
    plan.readPiece = piece;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess(withPaths(c.args, dir));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(
        test::matchesLayout(test::readFile(dir.path("out.xdc")), test::loadLayout(c.layout)));
  }
}

TEST(Generators, ListsReadInShortPiecesGiveTheSameFile) {
  test::TempDir dir;
  std::string list;
  for (int i = 0; i < 2000; ++i) {
    list += "Api" + std::to_string(i) + (i % 7 == 0 ? ",x\r\n" : "\n");
    if (i % 13 == 0) list += "# comment\n\n";
    if (i % 101 == 0) list += std::string(300, 'L') + "\n";
  }
  test::writeFile(dir.path("in.txt"), list);
  ASSERT_EQ(test::runInProcess({"-f", dir.path("in.txt"), dir.path("whole")}).status, 0);
  for (std::size_t piece : {1u, 2u, 3u, 15u, 16u, 17u, 253u, 254u, 255u, 4096u}) {
    SCOPED_TRACE(piece);
    IoFaultPlan plan;
    plan.readPiece = piece;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-f", dir.path("in.txt"), dir.path("pieces")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test::readFile(dir.path("pieces")), test::readFile(dir.path("whole")));
  }
}

}  // namespace
}  // namespace qorven
