// What a careless or hostile user may hand the command: huge arguments, odd
// bytes, paths that are not plain files. Each gives a clear outcome, never a
// crash or a silently wrong file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>

#include "io/fault_plan.h"
#include "io/file_io.h"
#include "test_support.h"

namespace qorven {
namespace {

TEST(HostileInput, MegabyteApplicationNameIsWrittenWhole) {
  test::TempDir dir;
  std::string name(4 << 20, 'N');
  name[12345] = '\xFF';
  test::RunResult run = test::runInProcess({"-n", "-a", name, dir.path("out")});
  ASSERT_EQ(run.status, 0);
  test::Bytes file = test::readFile(dir.path("out"));
  ASSERT_EQ(file.size(), 224 + name.size() + 1);
  EXPECT_TRUE(
      std::string(file.begin() + 128, file.begin() + 128 + static_cast<long>(name.size())) == name);
  EXPECT_EQ(file[128 + name.size()], 0);
}

TEST(HostileInput, FullDiskInsideALongApplicationName) {
  test::TempDir dir;
  std::string name(1 << 20, 'N');
  IoFaultPlan plan;
  plan.writableBytes = 4096;
  ScopedIoFaultPlan faults(plan);
  test::RunResult run = test::runInProcess({"-u", "-a", name, dir.path("out")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error writing App name to output file\n");
}

TEST(HostileInput, MegabyteOptionClusterScansToTheEnd) {
  test::TempDir dir;
  std::string cluster = "-" + std::string(1 << 20, 'p') + "n";
  test::RunResult run = test::runInProcess({cluster, dir.path("out")});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::matchesLayout(test::readFile(dir.path("out")),
                                  test::loadLayout("mt_safe_preemptible")));
}

// POSIX paths: symbolic links, and the errors of a name too long for the
// system or one that goes through a file.
#ifndef _WIN32
TEST(HostileInput, PathsThatCannotBeWritten) {
  test::TempDir dir;
  ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink("missing-target", dir.path("dangling").c_str()), 0);
  test::writeFile(dir.path("in.txt"), "Foo\n");
  std::string tooLong = dir.path(std::string(5000, 'x'));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-n", dir.path("sub")}, dir.path("sub") + ": Is a directory\n"},
      {{"-n", dir.path("sub") + "/"}, dir.path("sub") + "/: Is a directory\n"},
      {{"-n", tooLong}, tooLong + ": File name too long\n"},
      {{"-f", tooLong, dir.path("out")}, tooLong + ": File name too long\n"},
      {{"-f", dir.path("dangling"), dir.path("out")},
       dir.path("dangling") + ": No such file or directory\n"},
      {{"-d", dir.path("in.txt"), dir.path("in.txt/out")},
       dir.path("in.txt/out") + ": Not a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err.substr(0, 80));
    test::RunResult run = test::runInProcess(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

#endif

// Windows refuses control characters in file names and has no full device.
#ifndef _WIN32
TEST(HostileInput, OddBytesInFileNamesAreJustNames) {
  test::TempDir dir;
  std::string list = dir.path("l\xE9st \x01.txt");
  std::string out = dir.path("\xFF\xFE out");
  test::writeFile(list, "Foo\n");
  test::RunResult run = test::runInProcess({"-d", list, out});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(test::readFile(out).size(), 144u + 5u);
}

TEST(HostileInput, OutputThroughALinkToTheFullDevice) {
  if (!test::hasFullDevice()) GTEST_SKIP() << "no /dev/full";
  test::TempDir dir;
  ASSERT_EQ(symlink("/dev/full", dir.path("full").c_str()), 0);
  test::writeFile(dir.path("in.txt"), "Foo\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-a", "App", dir.path("full")},
        {"-f", dir.path("in.txt"), dir.path("full")}}) {
    test::RunResult run = test::runInProcess(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Error writing to output file\n");
  }
}

#endif

TEST(HostileInput, NullDeviceIsAnEmptyList) {
  // A character device is read like a file; the null device holds no name.
#ifdef _WIN32
  const char* const nullDevice = "NUL";
#else
  const char* const nullDevice = "/dev/null";
#endif
  test::TempDir dir;
  test::RunResult run = test::runInProcess({"-f", nullDevice, dir.path("out")});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(
      test::matchesLayout(test::readFile(dir.path("out")), test::loadLayout("funnel_empty")));
}

}  // namespace
}  // namespace qorven
