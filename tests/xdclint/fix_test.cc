// xdclint --fix: the bytes each list is written back with, what the run
// reports after it, the list's attributes and links kept through the
// replacement, and the lists it leaves as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#endif

#include "io/fault_plan.h"
#include "io/file_io.h"
#include "io/file_system.h"
#include "io/memory_files.h"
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

// `name` without blanks at its edges, and without the byte-order marks
// before it unless `keepMarks`.
std::string trimmed(const std::string& name, bool keepMarks) {
  std::size_t marks = 0;
  while (name.compare(marks, 3, "\xEF\xBB\xBF") == 0) marks += 3;
  std::size_t start = marks;
  while (start < name.size() && isEdge(name[start])) ++start;
  std::size_t end = name.size();
  while (end > start && isEdge(name[end - 1])) --end;
  return (keepMarks ? name.substr(0, marks) : "") + name.substr(start, end - start);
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
    std::string name = "n";
    name += std::to_string(i);
    *list += (i % 2 == 0 ? " " : "\t") + name + (i % 3 == 0 ? " \t\n" : "\n");
    *fixed += name + '\n';
    repairs += i % 3 == 0 ? 2 : 1;
  }
  return repairs;
}

// The names a directory holds, sorted, a line each: a temporary left behind
// stands among them.
std::string entriesOf(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(directory))) {
    auto name = entry.path().filename().u8string();
    names.emplace(reinterpret_cast<const char*>(name.data()), name.size());
  }
  std::string text;
  for (const std::string& name : names) {
    text += name;
    text += '\n';
  }
  return text;
}

struct FixCase {
  const char* what;
  std::string list;
  std::string fixed;  // the list as --fix leaves it
  std::vector<std::string> options;
  int status;  // of the run: the status of the list as fixed
  int fixes;   // the repairs the note counts; 0: no note
};

std::vector<FixCase> fixCases() {
  std::string cut = " ";
  cut.append(300, 'a');
  cut += '\n';
  std::string big;
  std::string bigFixed;
  int bigFixes = numberedEdges(300 * 1024, &big, &bigFixed);
  return {
      {"leading blanks and tabs", " \t Open\n\tClose\nRead\n", "Open\nClose\nRead\n", {}, 0, 2},
      {"trailing blanks and tabs", "Open \t\nClose\t\nRead\n", "Open\nClose\nRead\n", {}, 0, 2},
      {"both edges of one name", "  Open  \n", "Open\n", {}, 0, 2},
      {"a byte-order mark", "\xEF\xBB\xBFOpen\nClose\n", "Open\nClose\n", {}, 0, 1},
      {"a mark and the blanks it bares", "\xEF\xBB\xBF \tOpen \n", "Open\n", {}, 0, 3},
      {"marks one after another, and the blank they bare",
       "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF Open\n",
       "Open\n",
       {},
       0,
       2},
      {"with the mark's kind off, the blank after it",
       "\xEF\xBB\xBF Open\n",
       "\xEF\xBB\xBFOpen\n",
       {"-Wno-bom"},
       0,
       1},
      {"CR LF lines stay CR LF",
       " Open \r\nClose\t\r\nRead\r\n",
       "Open\r\nClose\r\nRead\r\n",
       {},
       0,
       3},
      {"a name before a comma keeps its blanks",
       " Open, note\n Close\n",
       " Open, note\nClose\n",
       {},
       1,
       1},
      {"a suppressed edge blank stays",
       "# xdclint: disable=edge-blank\n Keep\n Go\n",
       "# xdclint: disable=edge-blank\n Keep\nGo\n",
       {},
       0,
       1},
      {"a kind turned off is not fixed",
       "\xEF\xBB\xBFKeep\n Go\n",
       "\xEF\xBB\xBFKeep\n Go\n",
       {"-Wno-edge-blank", "-Wno-bom"},
       0,
       0},
      {"a line cut at 254 characters stays", cut + " Go\n", cut + "Go\n", {}, 1, 1},
      {"the last name without a line feed", "Open\n Close \t", "Open\nClose", {}, 0, 2},
      {"an indented comment and a blank name stay", "  # not\n   \n", "  # not\n   \n", {}, 1, 0},
      {"a mark before a comment stays", "\xEF\xBB\xBF# x\n", "\xEF\xBB\xBF# x\n", {}, 1, 0},
      {"repairs past the warning limit",
       repeated(" x\n", 150),
       repeated("x\n", 150),
       {"--max-warnings=1"},
       1,
       150},
      {"blanks bared become duplicates", " Open\nOpen\n", "Open\nOpen\n", {}, 1, 1},
      {"repairs across the copy's blocks", big, bigFixed, {}, 0, bigFixes},
      {"what a Ctrl-Z hides is kept", " A\n\x1a B \n", "A\n\x1a B \n", {}, 1, 1},
      {"blanks a carriage return parts stay", "A \r \nB \n", "A \r \nB\n", {}, 1, 1},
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
      // Marks whose kind is off stay.
      if (after[i] != before[i] && after[i] != trimmed(before[i], true)) {
        EXPECT_EQ(after[i], trimmed(before[i], false)) << "name " << i;
      }
    }
  }
}

// Each list of a run is fixed on its own; the status is the highest.
TEST(XdclintFix, EachListOfARunIsFixed) {
  test::TempDir dir;
  const std::string lists[][2] = {
      {" A\n", "A\n"},
      {"B\n", "B\n"},
      {"C \n\n,\n", "C\n\n,\n"},
  };
  std::vector<std::string> args = {"--fix"};
  for (std::size_t i = 0; i < 3; ++i) {
    args.push_back(dir.path("list" + std::to_string(i)));
    test::writeFile(args.back(), lists[i][0]);
  }
  test::RunResult run = test::runLintInProcess(args);
  EXPECT_EQ(run.status, 1) << run.err;  // the empty name of the last is left
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fileText(args[i + 1]), lists[i][1]) << i;
    EXPECT_EQ(run.err.find(args[i + 1] + ": note: 1 fix(es) written") != std::string::npos, i != 1)
        << run.err;
  }
  EXPECT_NE(run.err.find(args[3] + ":3:1: warning: empty name"), std::string::npos) << run.err;
}

// How each form says what was fixed; without --fix none says anything new.
TEST(XdclintFix, EachFormSaysWhatWasFixed) {
  struct FormCase {
    std::vector<std::string> options;
    std::string fixed;    // in what the run prints under --fix
    std::string without;  // ... and without it
  };
  const FormCase cases[] = {
      {{"--json"}, "\"readToEnd\":true,\"fixed\":2}", "\"readToEnd\":true}"},
      {{"--format=sarif"},
       "{\"level\":\"note\",\"message\":{\"text\":\"2 fix(es) written: what is reported is what "
       "is left\"}",
       "\"toolExecutionNotifications\":[]"},
      {{"--format=github"}, "::notice file=@,title=xdclint::2 fix(es) written", "::warning file="},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.options[0]);
    test::TempDir dir;
    std::string list = dir.path("apis.txt");
    std::string fixed = c.fixed;
    // The GitHub form's file property, escaped as the runner reads it (a
    // Windows path has a colon).
    std::string property;
    for (char ch : list) {
      property += ch == '%' ? "%25" : ch == ':' ? "%3A" : ch == ',' ? "%2C" : std::string(1, ch);
    }
    std::size_t at = fixed.find('@');
    if (at != std::string::npos) fixed.replace(at, 1, property);
    for (bool fix : {false, true}) {
      test::writeFile(list, " Open \n");
      std::vector<std::string> args = c.options;
      if (fix) args.push_back("--fix");
      args.push_back(list);
      test::RunResult run = test::runLintInProcess(args);
      EXPECT_EQ(run.status, fix ? 0 : 1);
      EXPECT_EQ(fileText(list), fix ? "Open\n" : " Open \n");
      if (fix) {
        EXPECT_NE(run.out.find(fixed), std::string::npos) << run.out;
      } else {
        EXPECT_EQ(run.out.find("fix(es)"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("\"fixed\""), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.without), std::string::npos) << run.out;
      }
    }
  }
}

// A rewrite that fails leaves the list as it was, and no temporary beside
// it; the status is 2 and the message says why.
TEST(XdclintFix, AFailedRewriteLeavesTheList) {
  struct FailureCase {
    const char* what;
    IoFaultPlan plan;
    const char* message;
  };
  std::vector<FailureCase> cases(7);
  cases[0] = {"a full disk", {}, "not fixed: No space left on device"};
  cases[0].plan.writableBytes = 3;
  cases[1] = {"a full disk whose writes take nothing", {}, "not fixed: No space left on device"};
  cases[1].plan.writableBytes = 0;
  cases[1].plan.fullDiskWritesZero = true;
  cases[2] = {"a failed flush to disk", {}, "not fixed: Input/output error"};
  cases[2].plan.failSync = true;
  cases[3] = {"a failed close", {}, "not fixed: Input/output error"};
  cases[3].plan.failClose = true;
  cases[4] = {"a refused rename", {}, "not fixed: Invalid cross-device link"};
  cases[4].plan.commitError = EXDEV;
  cases[5] = {"no temporary", {}, "not fixed: Too many open files"};
  cases[5].plan.replacement.temporaryError = EMFILE;
  // A directory that takes no new file by permission: the file could only
  // be written in place.
  cases[6] = {
      "a temporary refused by permission", {}, "not fixed: it could only be written in place"};
  cases[6].plan.replacement.temporaryError = EACCES;
  // Its repairs stand past the first blocks of the copy.
  std::string names;
  for (int i = 0; names.size() < 200 * 1024; ++i) {
    names += 'n';
    names += std::to_string(i);
    names += '\n';
  }
  const std::string list = names + " B\n C\n";
  std::string where = ":";
  where += std::to_string(std::count(names.begin(), names.end(), '\n') + 1);
  where += ":1: ";
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    // The Windows replacement makes its temporary by its own calls, which
    // no fault plan wraps.
    if (c.plan.replacement.temporaryError != 0) continue;
#endif
    test::TempDir dir;
    std::string path = dir.path("apis.txt");
    test::writeFile(path, list);
    test::RunResult run;
    {
      ScopedIoFaultPlan faults(c.plan);
      run = test::runLintInProcess({"--fix", path});
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(fileText(path), list);
    EXPECT_NE(run.err.find("xdclint: " + path + ": " + c.message), std::string::npos) << run.err;
    // What is left is the list as it stands.
    EXPECT_NE(run.err.find(path + where + "warning: leading blank"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("fix(es) written"), std::string::npos) << run.err;
    EXPECT_EQ(entriesOf(dir.root), "apis.txt\n");
  }
}

// Files as the system's, but text is added at the list's end once its
// copy has read to the end: by then the check had read it too, so the text
// is added at the second read that finds the end.
struct LateTextFiles {
  std::string path;
  int endsRead = 0;

  static long long read(void* state, int fd, std::uint8_t* buffer, std::size_t capacity) {
    auto& late = *static_cast<LateTextFiles*>(state);
    const FileSystem& system = systemFileSystem();
    long long got = system.read(system.state, fd, buffer, capacity);
    if (got == 0 && ++late.endsRead == 2) {
      test::Bytes bytes = test::readFile(late.path);
      const std::string added = "Late\n";
      bytes.insert(bytes.end(), added.begin(), added.end());
      test::writeFile(late.path, std::string(bytes.begin(), bytes.end()));
    }
    return got;
  }
};

// Text added to the list while it is copied would go with the old list:
// the list is left with it, not fixed, status 2.
TEST(XdclintFix, TextAddedWhileTheListIsCopiedIsKept) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, " Open\nClose\n");
  LateTextFiles late{path};
  FileSystem files = systemFileSystem();
  files.state = &late;
  files.read = LateTextFiles::read;
  test::RunResult run;
  {
    ScopedFileSystem useLate(files);
    run = test::runLintInProcess({"--fix", path});
  }
  EXPECT_GE(late.endsRead, 2);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(fileText(path), " Open\nClose\nLate\n");
  EXPECT_NE(run.err.find("xdclint: " + path + ": not fixed: the list changed while it was read"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(entriesOf(dir.root), "apis.txt\n");
}

// A list that --fix refuses and that then cannot be read: JSON gives the
// reason it could not be read, the last word on it.
TEST(XdclintFix, JsonGivesTheReasonAListCouldNotBeRead) {
  test::TempDir dir;
  std::string list = dir.path("lists");
  std::filesystem::create_directory(std::filesystem::path(list));
  test::RunResult run = test::runLintInProcess({"--json", "--fix", list});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("\"error\":\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("not fixed"), std::string::npos) << run.out;
#ifndef _WIN32
  EXPECT_NE(run.out.find("\"error\":\"Is a directory\""), std::string::npos) << run.out;
#endif
}

// A list the replacement refuses, or could only write in place, is left
// as it was, with the reason; so is one that is no regular file.
TEST(XdclintFix, AListTheReplacementRefusesIsLeft) {
  struct RefusedCase {
    const char* what;
    MemoryEntryKind kind;
    unsigned links;
    bool othersFile;
    bool readOnly;
    const char* message;
  };
  const RefusedCase cases[] = {
      {"read-only", MEMORY_REGULAR, 1, false, true, "not fixed: Permission denied"},
      {"several links", MEMORY_REGULAR, 2, false, false,
       "not fixed: it could only be written in place"},
      {"another user's", MEMORY_REGULAR, 1, true, false,
       "not fixed: it could only be written in place"},
      {"a device", MEMORY_DEVICE, 1, false, false, "not fixed: not a regular file"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFiles files;
    MemoryFile list("apis.txt", test::toBytes(" Open\n"));
    list.kind = c.kind;
    list.links = c.links;
    list.othersFile = c.othersFile;
    list.readOnly = c.readOnly;
    files.files.push_back(list);
    FileSystem memory = memoryFileSystem(files);
    ScopedFileSystem useMemory(memory);
    test::RunResult run = test::runLintInProcess({"--fix", "apis.txt"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("xdclint: apis.txt: " + std::string(c.message)), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("apis.txt:1:1: warning: leading blank"), std::string::npos) << run.err;
    // A temporary made before the refusal is gone again: its room may stay.
    for (std::size_t i = 1; i < files.files.size(); ++i) {
      EXPECT_FALSE(files.files[i].present) << "no temporary is left: " << files.files[i].name;
    }
    ASSERT_TRUE(files.files[0].present);
    EXPECT_EQ(files.files[0].bytes, test::toBytes(" Open\n"));
  }
}

#ifndef _WIN32
struct stat statOf(const std::string& path, bool follow = true) {
  struct stat status {};
  EXPECT_EQ(follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status), 0) << path;
  return status;
}

// The list is replaced as qorven replaces its output: its mode stays, and a
// link stays a link, its target fixed.
TEST(XdclintFix, TheListKeepsItsModeAndLinks) {
  test::TempDir dir;
  ASSERT_EQ(mkdir(dir.path("real").c_str(), 0755), 0);
  std::string target = dir.path("real/apis.txt");
  test::writeFile(target, " Open\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real/apis.txt", dir.path("link").c_str()), 0);
  for (const std::string& path : {target, dir.path("link")}) {
    SCOPED_TRACE(path);
    test::writeFile(target, " Open\n");
    ino_t before = statOf(target).st_ino;
    test::RunResult run = test::runLintInProcess({"--fix", path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileText(target), "Open\n");
    EXPECT_EQ(statOf(target).st_mode & 07777, 0640u);
    EXPECT_NE(statOf(target).st_ino, before) << "a new file took the list's place";
  }
  EXPECT_TRUE(S_ISLNK(statOf(dir.path("link"), false).st_mode));
  char shown[64] = {};
  EXPECT_EQ(readlink(dir.path("link").c_str(), shown, sizeof shown - 1), 13);
  EXPECT_STREQ(shown, "real/apis.txt");
}

// A list the check finds nothing to repair in is not opened for writing:
// the same inode, the same time.
TEST(XdclintFix, AListWithNothingToFixIsNotWritten) {
  const std::string lists[] = {
      "Open\nClose\n",
      "# xdclint: disable=edge-blank\n Keep\n",
      " Open, note\n",
      " " + std::string(300, 'a') + "\n",
  };
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    test::TempDir dir;
    std::string path = dir.path("apis.txt");
    test::writeFile(path, list);
    const struct timespec times[2] = {{1000000000, 5}, {1000000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat before = statOf(path);
    test::RunResult run = test::runLintInProcess({"--fix", path});
    EXPECT_NE(run.status, 2) << run.err;
    struct stat after = statOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(fileText(path), list);
    EXPECT_EQ(run.err.find("fix(es)"), std::string::npos) << run.err;
  }
}

// What cannot be written back safely is checked as it is, not fixed, and
// left as it was; the status is 2.
TEST(XdclintFix, ListsThatCannotBeWrittenBackAreLeft) {
  test::TempDir dir;
  std::string list = dir.path("apis.txt");
  test::writeFile(list, " Open\n");

  // Standard input.
  std::string out = dir.path("out");
  test::writeFile(out, "");
  pid_t child =
      test::startProcess({"--fix", "-"}, dir.root, out, dir.path("err"), {}, XDCLINT_BINARY, list);
  ASSERT_GT(child, 0);
  EXPECT_EQ(test::shellStatus(test::finishProcess(child)), 2);
  std::string err = fileText(dir.path("err"));
  EXPECT_NE(err.find("<stdin>:1:1: warning: leading blank"), std::string::npos) << err;
  EXPECT_NE(err.find("xdclint: <stdin>: standard input cannot be fixed: name the list's file\n"),
            std::string::npos)
      << err;

  // A FIFO, which is read as a list is, once.
  std::string fifo = dir.path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) {
      EXPECT_EQ(write(fd, " Open\n", 6), 6);
      close(fd);
    }
  });
  test::RunResult run = test::runLintInProcess({"--fix", fifo});
  writer.join();
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(fifo + ":1:1: warning: leading blank"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("xdclint: " + fifo + ": not fixed: not a regular file\n"),
            std::string::npos)
      << run.err;

  // A list with two names, which only writing it in place would keep one
  // file: that would empty it before it is read.
  ASSERT_EQ(link(list.c_str(), dir.path("other").c_str()), 0);
  ino_t inode = statOf(list).st_ino;
  run = test::runLintInProcess({"--json", "--fix", list});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(fileText(list), " Open\n");
  EXPECT_EQ(statOf(list).st_ino, inode);
  EXPECT_NE(run.out.find("\"error\":\"not fixed: it could only be written in place (more than one "
                         "hard link, a directory that takes no new file...), which would empty it "
                         "before it is read\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"fixed\":0}"), std::string::npos) << run.out;
  EXPECT_EQ(entriesOf(dir.root),
            "apis.txt\nerr\nother\nout\npipe\n");
}

// Once a list is in place, the run can still be interrupted: a signal ends
// it while it waits on the next list, the fixed one as it was written.
TEST(XdclintFix, ASignalStillEndsTheRunAfterAListIsFixed) {
  test::TempDir dir;
  std::string list = dir.path("apis.txt");
  test::writeFile(list, " Open\n");
  std::string fifo = dir.path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string out = dir.path("out");
  test::writeFile(out, "");
  pid_t child =
      test::startProcess({"--fix", list, fifo}, dir.root, out, dir.path("err"), {}, XDCLINT_BINARY);
  ASSERT_GT(child, 0);
  // The list is fixed, then the run waits for a writer of the FIFO.
  for (int i = 0; i < 1000 && fileText(list) != "Open\n"; ++i) usleep(10000);
  EXPECT_EQ(fileText(list), "Open\n");
  usleep(200000);
  kill(child, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 300 && ended == 0; ++i) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  if (ended == 0) {
    // It ignored the signal: a writer lets it end.
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
    status = test::finishProcess(child);
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  EXPECT_EQ(fileText(list), "Open\n");
}
#endif

}  // namespace
}  // namespace qorven
