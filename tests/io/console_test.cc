#include "io/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "test_support.h"

namespace qorven {
namespace {

// The output stream a run ends with: one it could write to, one whose error
// flag an earlier write set (the flush then has nothing left to fail on), and
// one on which the flush itself fails.
enum OutputState { OUTPUT_WRITTEN, OUTPUT_ERROR_FLAG_SET, OUTPUT_FLUSH_FAILS };

struct ConsoleCase {
  const char* label;
  OutputState state;
  const char* tool;
  int status;  // the run's own outcome
  int expectedStatus;
  const char* expectedErr;
};

const ConsoleCase CONSOLE_CASES[] = {
    {"WrittenSuccess", OUTPUT_WRITTEN, "qorven", 0, 0, ""},
    {"WrittenFailureKept", OUTPUT_WRITTEN, "qorven", 1, 1, ""},
    {"WrittenUsageErrorKept", OUTPUT_WRITTEN, "xdcdump", 2, 2, ""},
    // The write that failed left its error number long ago; the flag is
    // what remains of it.
    {"ErrorFlagSet", OUTPUT_ERROR_FLAG_SET, "qorven", 0, 1,
     "qorven: cannot write to standard output: Input/output error\n"},
    {"ErrorFlagSetUsageError", OUTPUT_ERROR_FLAG_SET, "xdcdump", 2, 1,
     "xdcdump: cannot write to standard output: Input/output error\n"},
    {"FlushFails", OUTPUT_FLUSH_FAILS, "xdcdump", 0, 1,
     "xdcdump: cannot write to standard output: No space left on device\n"},
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.label; }

class FinishConsoleTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(FinishConsoleTest, FailsWhenTheOutputWasNotWritten) {
  const ConsoleCase& c = GetParam();
  test::TempDir dir;
  std::FILE* out = nullptr;
  switch (c.state) {
    case OUTPUT_WRITTEN:
      out = std::fopen(dir.path("out").c_str(), "wb");
      break;
    case OUTPUT_ERROR_FLAG_SET:
      // A stream open for reading only refuses every write.
      test::writeFile(dir.path("out"), "");
      out = std::fopen(dir.path("out").c_str(), "rb");
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(std::fputs("lost\n", out), EOF);
      ASSERT_NE(std::ferror(out), 0);
      break;
    case OUTPUT_FLUSH_FAILS:
      if (!test::hasFullDevice()) GTEST_SKIP() << "no /dev/full";
      out = std::fopen("/dev/full", "wb");
      break;
  }
  ASSERT_NE(out, nullptr);
  if (c.state != OUTPUT_ERROR_FLAG_SET) std::fputs("shown\n", out);
  // Binary streams, so that Windows adds no carriage returns to compare.
  std::FILE* err = std::fopen(dir.path("err").c_str(), "w+b");
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(finishConsole(Console{out, err}, c.tool, c.status), c.expectedStatus);
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(test::readFile(dir.path("err")), test::toBytes(c.expectedErr));
  if (c.state == OUTPUT_WRITTEN) {
    EXPECT_EQ(test::readFile(dir.path("out")), test::toBytes("shown\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOutcome, FinishConsoleTest, ::testing::ValuesIn(CONSOLE_CASES),
                         [](const ::testing::TestParamInfo<ConsoleCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace qorven
