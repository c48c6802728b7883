// The duplicate set of name_set.h as the checker uses it: repeats found,
// with the place of their first listing, however often the set grows.
#include "xdclint/name_set.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "xdclint/xdclint.h"

namespace qorven {
namespace {

using test::numberedLines;
using test::runLintInProcess;

// The report of name "N<i>" listed again on `line`, first listed at
// `firstLine`:`firstColumn`.
std::string duplicateReport(const std::string& path, int i, int line, int firstLine,
                            int firstColumn) {
  // Appended piece by piece: gcc 12 takes `"N" + std::to_string(i)` for an
  // overlapping copy when it optimizes.
  std::string name = "N";
  name += std::to_string(i);
  std::string report = path;
  report += ':';
  std::string number = std::to_string(line);
  report += number;
  report += ":1: warning: duplicate name \"" + name + "\" [-Wduplicate]\n";
  report += std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number + " | " + name +
            "\n      | ^\n";
  report += path + ':';
  report += std::to_string(firstLine);
  report += ':';
  report += std::to_string(firstColumn);
  report += ": note: first listed here\n";
  return report;
}

// The duplicate set grows several times over these names; each repeat must
// still be found, with the line where it was first listed.
TEST(NameSet, DuplicatesAreFoundAfterTheSetGrows) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  constexpr int DISTINCT = 5000;
  test::writeFile(path, numberedLines(DISTINCT) + "x\n" + numberedLines(DISTINCT));
  test::RunResult run = runLintInProcess({"--max-warnings=0", path});
  EXPECT_EQ(run.status, XDCLINT_WARNED);
  std::size_t count = 0;
  for (std::size_t at = run.err.find("[-Wduplicate]"); at != std::string::npos;
       at = run.err.find("[-Wduplicate]", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, std::size_t{DISTINCT});
  for (int i : {0, 1023, 4999}) {
    EXPECT_NE(run.err.find(duplicateReport(path, i, DISTINCT + 2 + i, 1 + i, 1)), std::string::npos)
        << i;
  }
}

// The same when each name was first listed past column 1, a place the set
// keeps in a longer record: the records are read again as the set grows.
TEST(NameSet, DuplicatesFirstListedPastColumnOneAreFoundAfterTheSetGrows) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  constexpr int DISTINCT = 3000;
  std::string list;
  for (int i = 0; i < DISTINCT; ++i) {
    // Every third name after a carriage return, which takes a column.
    if (i % 3 == 0) list += '\r';
    list += 'N';
    list += std::to_string(i);
    list += '\n';
  }
  test::writeFile(path, list + numberedLines(DISTINCT));
  test::RunResult run = runLintInProcess({"--max-warnings=0", "-Wno-stray-cr", path});
  EXPECT_EQ(run.status, XDCLINT_WARNED);
  for (int i : {0, 1, 1500, 2998, 2999}) {
    std::string report = duplicateReport(path, i, DISTINCT + 1 + i, 1 + i, i % 3 == 0 ? 2 : 1);
    EXPECT_NE(run.err.find(report), std::string::npos) << i;
  }
}

}  // namespace
}  // namespace qorven
