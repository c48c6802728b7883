// The helpers that run a command hold what they capture to a bound: a fault
// that makes a command print without end ends its run, fails its case with
// the bound named, and leaves nothing on the disk.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>
#endif

#include "test_support.h"

namespace qorven {
namespace {

// A failure's message without the word ADD_FAILURE puts before it and the
// traces after it.
std::string messageOf(const ::testing::TestPartResult& failure) {
  std::string message = failure.message();
  const std::string lead = "Failed\n";
  if (message.compare(0, lead.size(), lead) == 0) message.erase(0, lead.size());
  return message.substr(0, message.find("\nGoogle Test trace:"));
}

// The failures a run added to the case, taken away from it.
struct CaughtRun {
  test::RunResult result;
  std::vector<std::string> failures;
};

template <typename Run>
CaughtRun catchFailures(Run run) {
  CaughtRun caught;
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    caught.result = run();
  }
  for (int i = 0; i < failures.size(); ++i) {
    caught.failures.push_back(messageOf(failures.GetTestPartResult(i)));
  }
  return caught;
}

// An XDC data file of `count` API names, each of ten characters and a line
// end as --names prints it: 11 * `count` bytes of names.
std::string fileOfNames(const test::TempDir& dir, int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    list += "api_" + std::string(6 - number.size(), '0') + number + "\n";
  }
  test::writeFile(dir.path("apis.txt"), list);
  EXPECT_EQ(test::runInProcess({"-f", dir.path("apis.txt"), dir.path("names.xdc")}).status, 0);
  return dir.path("names.xdc");
}

TEST(RunBound, NamesTheBound) {
  EXPECT_EQ(test::boundMessage("xdcdump", "standard output", test::RUN_OUTPUT_BOUND),
            "xdcdump printed more than 64 MiB (67108864 bytes) on standard output, the bound of "
            "what a test captures of a run: it was ended");
  EXPECT_EQ(test::boundMessage("qorven", "standard error", 1000),
            "qorven printed more than 1000 bytes on standard error, the bound of what a test "
            "captures of a run: it was ended");
}

// The built xdcdump printing more names than a small bound takes, to a file
// and to a pipe: the case fails, naming the bound, and no more than the bound
// comes back. Within the bound, the same run passes whole.
TEST(RunBound, OutputPastTheBoundFailsTheCase) {
#ifdef _WIN32
  const std::uint64_t NAME_LINE_BYTES = 12;
#else
  const std::uint64_t NAME_LINE_BYTES = 11;
#endif
  test::TempDir dir;
  std::string file = fileOfNames(dir, 2000);
  const std::uint64_t bound = 4096;
  for (bool outputIsPipe : {false, true}) {
    SCOPED_TRACE(outputIsPipe ? "to a pipe" : "to a file");
    CaughtRun caught = catchFailures([&] {
      return test::runBinary({"--names", file}, dir.root, outputIsPipe, XDCDUMP_BINARY, bound);
    });
    ASSERT_EQ(caught.failures.size(), 1u);
    EXPECT_EQ(caught.failures[0],
              test::boundMessage(XDCDUMP_BINARY, "standard output", bound));
    EXPECT_TRUE(caught.result.ended);
    EXPECT_LE(caught.result.out.size(), bound);
    EXPECT_EQ(caught.result.out.substr(0, 22), "api_000000\napi_000001\n");
    EXPECT_FALSE(test::fileExists(caught.result.captures));

    // The bound is of the bytes printed: on Windows each line ends in CR LF.
    test::RunResult whole = test::runBinary({"--names", file}, dir.root, outputIsPipe,
                                            XDCDUMP_BINARY, 2000 * NAME_LINE_BYTES);
    EXPECT_EQ(whole.status, 0);
    EXPECT_FALSE(whole.ended);
    EXPECT_EQ(whole.out.size(), 2000u * 11);
  }
}

// The same in this process: the run ended before the watch could stop it
// (the watch held back, as a slow machine may hold it), so its case fails
// afterwards.
TEST(RunBound, InProcessOutputPastTheBoundFailsTheCase) {
  test::TempDir dir;
  std::string file = fileOfNames(dir, 2000);
  test::StreamWatchPause pause;
  CaughtRun caught = catchFailures([&] { return test::runDumpInProcess({"--names", file}, 4096); });
  ASSERT_EQ(caught.failures.size(), 1u);
  EXPECT_EQ(caught.failures[0], test::boundMessage("xdcdump", "standard output", 4096));
  EXPECT_EQ(caught.result.out.size(), 4096u);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// A run in this process still printing past the bound cannot be stopped from
// outside: the test process ends, saying why, and removes the scratch
// directories that stand (this one, made before the end, among them).
TEST(RunBoundDeathTest, InProcessRunStillPrintingEndsTheTest) {
  test::TempDir dir;
  std::string file = fileOfNames(dir, 900000);
  EXPECT_EXIT(test::runDumpInProcess({"--names", file}, 1 << 20), ::testing::ExitedWithCode(1),
              "xdcdump printed more than 1 MiB \\(1048576 bytes\\) on standard output, the "
              "bound of what a test captures of a run: it was ended; the test process ends here");
  EXPECT_FALSE(test::fileExists(dir.root));
}
#endif

#if !defined(_WIN32) && !defined(QORVEN_TEST_EMULATOR)
// Whether process `pid` has gone (a zombie not reaped yet counts as gone).
bool gone(const std::string& pid) {
  for (int wait = 0; wait < 1000; ++wait) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string fields;
    if (!stat || !std::getline(stat, fields)) return true;
    std::size_t close = fields.rfind(')');
    if (close != std::string::npos && fields.compare(close, 3, ") Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Commands that print without end, on each stream and through a pipe, and
// one that leaves the printing to a child of its own: each run ends at the
// bound, with the child, well before the disk fills, and its captures go.
TEST(RunBound, EndlessPrintingEndsAtTheBound) {
  struct Case {
    const char* what;
    const char* script;
    bool outputIsPipe;
    const char* stream;
  };
  const Case cases[] = {
      {"standard output, a file", "exec yes", false, "standard output"},
      {"standard output, a pipe", "exec yes", true, "standard output"},
      {"standard error", "exec yes >&2", false, "standard error"},
      {"a child of the command", "yes & echo $! > printer; wait", false, "standard output"},
  };
  const std::uint64_t bound = 1 << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    CaughtRun caught = catchFailures([&] {
      return test::runBinary({"-c", c.script}, dir.root, c.outputIsPipe, "/bin/sh", bound);
    });
    ASSERT_EQ(caught.failures.size(), 1u);
    EXPECT_EQ(caught.failures[0], test::boundMessage("/bin/sh", c.stream, bound));
    EXPECT_TRUE(caught.result.ended);
    EXPECT_EQ(caught.result.status, 128 + SIGKILL);
    EXPECT_LE(caught.result.out.size(), bound);
    EXPECT_LE(caught.result.err.size(), bound);
    // What the file took before the run was ended: a little past the bound
    // at most, never the disk.
    EXPECT_LT(caught.result.capturedBytes, test::RUN_OUTPUT_BOUND);
    EXPECT_FALSE(test::fileExists(caught.result.captures));
    if (test::fileExists(dir.path("printer"))) {
      test::Bytes pid = test::readFile(dir.path("printer"));
      EXPECT_TRUE(gone(std::string(pid.begin(), pid.end() - 1)));
    }
  }
}

// A run the case starts and waits for itself is held to the bound in the
// files it was given.
TEST(RunBound, StartedProcessPastTheBoundIsEnded) {
  test::Scratch s;
  std::string out = s.dir.path("stdout");
  test::writeFile(out, "");
  pid_t child = test::startProcess({"-c", "exec yes"}, s.work, out, s.dir.path("stderr"), {},
                                   "/bin/sh");
  ASSERT_GT(child, 0);
  std::vector<std::string> failures;
  int status = 0;
  {
    ::testing::TestPartResultArray caught;
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &caught);
    status = test::finishProcess(child, 1 << 20);
    for (int i = 0; i < caught.size(); ++i) failures.push_back(messageOf(caught.GetTestPartResult(i)));
  }
  EXPECT_EQ(status, -1);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], test::boundMessage("/bin/sh", "standard output", 1 << 20));
  EXPECT_LT(test::readFile(out).size(), test::RUN_OUTPUT_BOUND);
}
#endif

}  // namespace
}  // namespace qorven
