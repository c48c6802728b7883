#include "xdcdump/recreate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "xdcdump/xdcdump.h"

namespace qorven {
namespace {

namespace fs = std::filesystem;

// The script runs on the build machine's sh, with the built qorven: not for
// Windows, nor for a cross-build, whose qorven the machine does not run.
#if !defined(_WIN32) && !defined(QORVEN_TEST_EMULATOR)
constexpr bool SCRIPTS_RUN = true;
#else
constexpr bool SCRIPTS_RUN = false;
#endif

// Recreates `file`, runs the script with the built qorven, and compares what
// it wrote with the file.
::testing::AssertionResult comesBack(const test::TempDir& dir, const test::Bytes& file) {
  std::string in = dir.path("in.xdc");
  std::string out = dir.path("out.xdc");
  test::writeFile(in, std::string(file.begin(), file.end()));
  test::RunResult made = test::runDumpInProcess({"--recreate", in});
  if (made.status != XDCDUMP_VALID || !made.err.empty()) {
    return ::testing::AssertionFailure() << "not recreated: " << made.err;
  }
  test::writeFile(dir.path("script"), made.out);
  std::remove(out.c_str());
#ifndef _WIN32
  setenv("QORVEN", QORVEN_BINARY, 1);
#endif
  test::RunResult ran = test::runBinary({dir.path("script"), out}, dir.root, false, "/bin/sh");
  if (ran.status != 0) {
    return ::testing::AssertionFailure() << "the script failed: " << ran.out << ran.err << "\n"
                                         << made.out;
  }
  if (test::readFile(out) != file) {
    return ::testing::AssertionFailure() << "the script wrote another file:\n" << made.out;
  }
  return ::testing::AssertionSuccess();
}

TEST(XdcdumpRecreate, EveryFixtureComesBack) {
  if (!SCRIPTS_RUN) GTEST_SKIP() << "no sh to run the script with the built qorven";
  test::TempDir dir;
  std::size_t layouts = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(QORVEN_FIXTURES)) {
    if (entry.path().extension() != ".layout") continue;
    ++layouts;
    std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    EXPECT_TRUE(comesBack(dir, test::loadLayout(name).bytes));
  }
  EXPECT_GT(layouts, 0u);
}

// Every mode with each option it takes, each with application names that sh
// and the option scanner must both take as they are, and lists whose names
// need the lines that give them.
TEST(XdcdumpRecreate, EveryModeAndOptionComesBack) {
  if (!SCRIPTS_RUN) GTEST_SKIP() << "no sh to run the script with the built qorven";
  const std::vector<std::vector<std::string>> commands = {
      {},
      {"-p"},
      {"-u"},
      {"-n"},
      {"-n", "-p"},
      {"-b"},
      {"-b", "-p"},
      {"-f", "L"},
      {"-f", "-p", "L"},
      {"-f", "-u", "L"},
      {"-d", "L"},
      {"-d", "-p", "L"},
      {"-d", "-u", "L"},
  };
  const std::vector<std::string> applicationNames = {
      "",
      "App",
      "it's \"odd\" $HOME `date` \\ * \n",
      "-n",
      "\xC3\x89"
      "diteur",
  };
  const std::string lists[] = {
      "FooApi\nBarApi\n",
      // An empty name, a comment, CR LF, blanks, shell's own characters, a
      // line that is the script's delimiter, and lines of 254 and 300.
      ",\n# no name\r\nFoo, trailing\n  \n$x `y` 'z' \\\nXDC_LIST_END\n" + std::string(254, 'a') +
          "\n" + std::string(300, 'b') + "\nlast",
      "",
      "\xEF\xBB\xBF#NotAComment\nFo\x1Ao\n",
  };
  test::TempDir dir;
  for (const std::vector<std::string>& options : commands) {
    bool listed = !options.empty() && options.back() == "L";
    for (std::size_t n = 0; n <= applicationNames.size(); ++n) {
      for (const std::string& list : lists) {
        if (!listed && &list != &lists[0]) break;
        std::vector<std::string> args = options;
        // A name may begin with "-" only attached to its letter.
        if (n < applicationNames.size() && applicationNames[n].empty()) {
          args.insert(args.begin(), {"-a", ""});
        } else if (n < applicationNames.size()) {
          args.insert(args.begin(), "-a" + applicationNames[n]);
        }
        if (listed) args.back() = dir.path("L");
        args.push_back(dir.path("a.xdc"));
        std::string label;
        for (const std::string& arg : args) label += arg + " ";
        SCOPED_TRACE(label + "list " + std::to_string(&list - lists));
        test::writeFile(dir.path("L"), list);
        ASSERT_EQ(test::runInProcess(args).status, 0);
        EXPECT_TRUE(comesBack(dir, test::readFile(dir.path("a.xdc"))));
      }
    }
  }
}

// Every input of the fuzz corpora is recreated and comes back, or is
// refused: nothing on standard output, and the record where no command's
// file goes on.
TEST(XdcdumpRecreate, FuzzCorpusComesBackOrIsRefused) {
  test::TempDir dir;
  std::size_t recreated = 0;
  for (const fs::directory_entry& corpus :
       fs::directory_iterator(fs::path(QORVEN_SOURCE_DIR) / "fuzz" / "corpus")) {
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus.path())) {
      std::string path = entry.path().generic_string();
      SCOPED_TRACE(path);
      test::RunResult run = test::runDumpInProcess({"--recreate", path});
      if (run.status == XDCDUMP_VALID) {
        ++recreated;
        if (SCRIPTS_RUN) {
          EXPECT_TRUE(comesBack(dir, test::readFile(path)));
        }
        continue;
      }
      EXPECT_EQ(run.status, XDCDUMP_INVALID);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind("xdcdump: " + path + ": offset ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(": no qorven command writes this "), std::string::npos) << run.err;
    }
  }
  EXPECT_GT(recreated, 0u);
}

// A file no command writes: where it departs from the command's file that
// follows it furthest, and the record there.
TEST(XdcdumpRecreate, FilesNoCommandWrites) {
  struct Case {
    const char* what;
    const char* layout;
    std::size_t at;
    std::uint8_t byte;
    std::string err;  // after "offset "
  };
  // In funnel the bag header is at 32, its name at 44, the list at 128; in
  // smp_all the SmpData is at 112, after a header of one bag.
  const Case cases[] = {
      {"a bag's name", "funnel", 45, 'X', "45: no qorven command writes this module-info bag"},
      {"a name that begins with \"#\"", "funnel", 128, '#',
       "128: no qorven command writes this API name"},
      {"a name that holds a carriage return", "funnel", 136, '\r',
       "135: no qorven command writes this API name"},
      // The counts follow from the list: a list that ends in no zero byte
      // departs at its count.
      {"the list's last zero", "funnel", 142, 'x',
       "116: no qorven command writes this module-info bag"},
      // Of two bags, the first would be an application bag.
      {"a bag count", "smp_all", 8, 2, "32: no qorven command writes this application bag"},
      {"word1", "smp_all", 4, 3, "4: no qorven command writes this file header"},
      // -b with -u, which qorven refuses: MT unsafe for preemptible. -d -u
      // writes that module-info bag, but another SMP bag.
      {"-b -u", "smp_all_preemptible", 112, 8, "156: no qorven command writes this SMP bag"},
      {"the SMP data", "smp_all", 120, 2, "120: no qorven command writes this SMP bag"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Bytes file = test::loadLayout(c.layout).bytes;
    file[c.at] = c.byte;
    test::writeFile(dir.path("f.xdc"), std::string(file.begin(), file.end()));
    test::RunResult run = test::runDumpInProcess({"--recreate", dir.path("f.xdc")});
    EXPECT_EQ(run.status, XDCDUMP_INVALID);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "xdcdump: " + dir.path("f.xdc") + ": offset " + c.err + "\n");
  }
  // A byte after the last bag.
  test::Bytes trailing = test::loadLayout("mt_safe").bytes;
  trailing.push_back(0);
  test::writeFile(dir.path("t.xdc"), std::string(trailing.begin(), trailing.end()));
  EXPECT_EQ(test::runDumpInProcess({"--recreate", dir.path("t.xdc")}).err,
            "xdcdump: " + dir.path("t.xdc") +
                ": offset 128: no qorven command writes this byte after the last bag\n");
}

TEST(XdcdumpRecreate, ShellQuotingTakesAnyBytes) {
  EXPECT_EQ(shellQuoted(""), "''");
  EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
  EXPECT_EQ(shellQuoted("$a `b` \\ \"\n"), "'$a `b` \\ \"\n'");
}

}  // namespace
}  // namespace qorven
