// Windows paths as users type them: a drive letter, backslashes, and both
// separators mixed. The output is still replaced through a temporary beside
// it, so a failed run leaves an existing file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "xdc/file_io.h"

namespace qorven {
namespace {

const char* const TWO_APIS = "FooApi\nBarApi\n";

std::string withBackslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string withSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The names in `directory`, sorted.
std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct PathCase {
  const char* label;
  std::string (*spell)(std::string);
};

const PathCase PATH_CASES[] = {
    {"backslashes", withBackslashes},
    {"slashes", withSlashes},
};

TEST(WindowsPaths, DriveLetterPathsAsListAndOutput) {
  test::TempDir dir;
  std::string root = std::filesystem::absolute(dir.root).string();
  ASSERT_TRUE(root.size() > 2 && root[1] == ':') << root;
  test::writeFile(dir.path("in.txt"), TWO_APIS);
  for (const PathCase& c : PATH_CASES) {
    SCOPED_TRACE(c.label);
    std::string list = c.spell(root + "/in.txt");
    std::string out = c.spell(root + "/out.xdc");
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "new output" : "replaced output");
      test::RunResult result = test::runInProcess({"-f", list, out});
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("funnel")));
      EXPECT_EQ(namesIn(root), (std::vector<std::string>{"in.txt", "out.xdc"}));
    }
    test::RunResult same = test::runInProcess({"-d", list, c.spell(root + "/./in.txt")});
    EXPECT_EQ(same.out, "QORVEN: Input file and output file are the same file\n");
    std::filesystem::remove(out);
  }
}

// The temporary must be made in the output's directory, found after the
// last separator of either kind: a failure at close then leaves the old
// file whole and nothing beside it.
TEST(WindowsPaths, FailedRunLeavesTheOldOutputAndNoTemporary) {
  test::TempDir dir;
  std::string root = std::filesystem::absolute(dir.root).string();
  for (const PathCase& c : PATH_CASES) {
    SCOPED_TRACE(c.label);
    std::string out = c.spell(root + "/old.xdc");
    test::writeFile(out, "old");
    IoFaultPlan plan;
    plan.failClose = true;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(test::readFile(out), test::toBytes("old"));
    EXPECT_EQ(namesIn(root), std::vector<std::string>{"old.xdc"});
  }
}

TEST(WindowsPaths, BuiltCommandTakesDriveLetterPaths) {
  test::TempDir dir;
  test::TempDir elsewhere;
  std::string root = withBackslashes(std::filesystem::absolute(dir.root).string());
  test::writeFile(dir.path("in.txt"), TWO_APIS);
  test::RunResult run =
      test::runBinary({"-d", root + "\\in.txt", root + "\\out.xdc"}, elsewhere.root);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(
      test::matchesLayout(test::readFile(dir.path("out.xdc")), test::loadLayout("smp_list")));
  test::RunResult missing = test::runBinary({"-n", root + "\\no\\out.xdc"}, elsewhere.root);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, root + "\\no\\out.xdc: No such file or directory\n");
}

}  // namespace
}  // namespace qorven
