// xdclint --fix: the bytes each list is written back with, what the run
// reports after it, the list's attributes and links kept through the
// replacement, and the lists it leaves as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <thread>
#endif

#include "io/fault_plan.h"
#include "io/file_io.h"
#include "test_support.h"
#include "xdc/api_list.h"
#include "xdclint/list_check.h"

namespace qorven {
namespace {

using namespace std::string_literals;

std::string fileText(const std::string& path) {
  test::Bytes bytes = test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The names qorven stores from the list, by the writer's own copy.
std::vector<std::string> storedNames(const std::string& list, const test::TempDir& dir) {
  InputFile in;
  EXPECT_EQ(openInput(in, list.c_str()), IO_OK);
  OutputFile out;
  EXPECT_EQ(openOutput(out, dir.path("payload").c_str()), IO_OK);
  ApiListTotals written;
  EXPECT_EQ(copyApiList(in, out, UINT32_MAX, &written), API_LIST_OK);
  EXPECT_EQ(closeOutput(out), IO_OK);
  closeInput(in);
  std::string payload = fileText(dir.path("payload"));
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 1 < payload.size();) {
    std::size_t end = payload.find('\0', at);
    names.push_back(payload.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// The repairs a check of the list with the default kinds still offers.
int repairsLeft(const std::string& list) {
  int repairs = 0;
  LintSink sink;
  sink.context = &repairs;
  sink.diagnostic = [](void* context, const LintDiagnostic& d) {
    if (d.repairBytes != 0) ++*static_cast<int*>(context);
  };
  LintOptions options = defaultLintOptions();
  options.maxShown = 0;
  InputFile in;
  EXPECT_EQ(openInput(in, list.c_str()), IO_OK);
  LintTotals totals;
  EXPECT_EQ(checkApiList(in, options, sink, &totals), LINT_OK);
  closeInput(in);
  return repairs;
}

bool isEdge(char c) { return c == ' ' || c == '\t'; }

// `name` without a byte-order mark before it and blanks at its edges.
std::string trimmed(const std::string& name) {
  std::size_t start = name.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (start < name.size() && isEdge(name[start])) ++start;
  std::size_t end = name.size();
  while (end > start && isEdge(name[end - 1])) --end;
  return name.substr(start, end - start);
}

std::string repeated(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// Lines " n<i>\n", every third " n<i> \t\n", and, as the fix writes
// them, "n<i>\n", up to `size` bytes: repairs on both sides of every block
// boundary the copy meets. Returns the repairs.
int numberedEdges(std::size_t size, std::string* list, std::string* fixed) {
  int repairs = 0;
  for (int i = 0; list->size() < size; ++i) {
    std::string name = "n" + std::to_string(i);
    *list += (i % 2 == 0 ? " " : "\t") + name + (i % 3 == 0 ? " \t\n" : "\n");
    *fixed += name + '\n';
    repairs += i % 3 == 0 ? 2 : 1;
  }
  return repairs;
}

struct FixCase {
  const char* what;
  std::string list;
  std::string fixed;  // the list as --fix leaves it
  std::vector<std::string> options;
  int status;        // of the run: the status of the list as fixed
  int fixes;         // the repairs the note counts; 0: no note
};

std::vector<FixCase> fixCases() {
  const std::string cut = " " + std::string(300, 'a') + "\n";
  std::string big;
  std::string bigFixed;
  int bigFixes = numberedEdges(300 * 1024, &big, &bigFixed);
  return {
      {"leading blanks and tabs", " \t Open\n\tClose\nRead\n", "Open\nClose\nRead\n", {}, 0, 2},
      {"trailing blanks and tabs", "Open \t\nClose\t\nRead\n", "Open\nClose\nRead\n", {}, 0, 2},
      {"both edges of one name", "  Open  \n", "Open\n", {}, 0, 2},
      {"a byte-order mark", "\xEF\xBB\xBFOpen\nClose\n", "Open\nClose\n", {}, 0, 1},
      {"a mark and the blanks it bares", "\xEF\xBB\xBF \tOpen \n", "Open\n", {}, 0, 3},
      {"CR LF lines stay CR LF", " Open \r\nClose\t\r\nRead\r\n", "Open\r\nClose\r\nRead\r\n",
       {}, 0, 3},
      {"a name before a comma keeps its blanks", " Open, note\n Close\n", " Open, note\nClose\n",
       {}, 1, 1},
      {"a suppressed edge blank stays", "# xdclint: disable=edge-blank\n Keep\n Go\n",
       "# xdclint: disable=edge-blank\n Keep\nGo\n", {}, 0, 1},
      {"a kind turned off is not fixed", "\xEF\xBB\xBFKeep\n Go\n", "\xEF\xBB\xBFKeep\n Go\n",
       {"-Wno-edge-blank", "-Wno-bom"}, 0, 0},
      {"a line cut at 254 characters stays", cut + " Go\n", cut + "Go\n", {}, 1, 1},
      {"the last name without a line feed", "Open\n Close \t", "Open\nClose", {}, 0, 2},
      {"an indented comment and a blank name stay", "  # not\n   \n", "  # not\n   \n", {}, 1,
       0},
      {"a mark before a comment stays", "\xEF\xBB\xBF# x\n", "\xEF\xBB\xBF# x\n", {}, 1, 0},
      {"repairs past the warning limit", repeated(" x\n", 150), repeated("x\n", 150),
       {"--max-warnings=1"}, 1, 150},
      {"blanks bared become duplicates", " Open\nOpen\n", "Open\nOpen\n", {}, 1, 1},
      {"repairs across the copy's blocks", big, bigFixed, {}, 0, bigFixes},
      {"nothing to fix", "Open\nClose\n", "Open\nClose\n", {}, 0, 0},
      {"an empty list", "", "", {}, 0, 0},
  };
}

TEST(XdclintFix, ListsAreWrittenWithTheirRepairs) {
  for (const FixCase& c : fixCases()) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    std::string list = dir.path("apis.txt");
    test::writeFile(list, c.list);
    std::vector<std::string> before = storedNames(list, dir);
    std::vector<std::string> args = {"--fix"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(list);
    test::RunResult run = test::runLintInProcess(args);
    EXPECT_EQ(fileText(list), c.fixed);
    EXPECT_EQ(run.status, c.status) << run.err;
    std::string note = list + ": note: " + std::to_string(c.fixes) +
                       " fix(es) written: what is reported is what is left\n";
    if (c.fixes != 0) {
      EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err.find("fix(es) written"), std::string::npos) << run.err;
    }
    // Fixed, the list offers no repair any more, but where its kind is off.
    if (c.options.empty()) {
      EXPECT_EQ(repairsLeft(list), 0);
    }
    // A repair deletes edge bytes of a name and nothing else: every name is
    // still stored, as itself or without those edges.
    std::vector<std::string> after = storedNames(list, dir);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i] != before[i]) {
        EXPECT_EQ(after[i], trimmed(before[i])) << "name " << i;
      }
    }
  }
}

}  // namespace
}  // namespace qorven
