#include "xdcdump/recreate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include "cli/command_line.h"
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

// The letters of `options` ("-f", "-p"), in order, as one key.
std::string letterSet(const std::vector<std::string>& options) {
  std::string letters;
  for (const std::string& option : options) letters += option.substr(1);
  std::sort(letters.begin(), letters.end());
  return letters;
}

// The shapes --recreate tries are exactly the combinations of options that
// qorven takes: walked from qorven's own option string, each option that
// writes a file on its own, every set of them in both orders, with the one
// or two paths its mode reads. A shape qorven refuses would be offered as a
// script that fails; a combination qorven takes and no shape has would be a
// file of qorven's refused as one no command writes.
TEST(XdcdumpRecreate, ShapesAreTheCombinationsQorvenTakes) {
  test::TempDir dir;
  std::string list = dir.path("list");
  std::string out = dir.path("out.xdc");
  test::writeFile(list, "Foo\n");
  // The run of `options`, with `paths` paths; whether it wrote the file.
  auto writes = [&](const std::vector<std::string>& options, int paths) {
    std::remove(out.c_str());
    std::vector<std::string> args = options;
    if (paths == 2) args.push_back(list);
    args.push_back(out);
    test::RunResult run = test::runInProcess(args);
    return run.status == 0 && test::fileExists(out);
  };
  // The options of the file: each letter of the option string, folded,
  // that takes no argument and writes a file alone (so not -h).
  std::vector<std::string> fileOptions;
  std::string spelled = OPTION_STRING;
  for (std::size_t i = 0; i < spelled.size(); ++i) {
    char c = spelled[i];
    if (c == ':' || (i + 1 < spelled.size() && spelled[i + 1] == ':')) continue;
    std::string option = std::string("-") + static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (std::find(fileOptions.begin(), fileOptions.end(), option) != fileOptions.end()) continue;
    if (writes({option}, 1) || writes({option}, 2)) fileOptions.push_back(option);
  }
  ASSERT_EQ(letterSet(fileOptions), "bdfnpu");

  std::set<std::string> taken;        // letter sets qorven takes
  std::set<std::string> takenListed;  // those among them that read a list
  for (unsigned subset = 0; subset < (1u << fileOptions.size()); ++subset) {
    std::vector<std::string> options;
    for (std::size_t i = 0; i < fileOptions.size(); ++i) {
      if ((subset & (1u << i)) != 0) options.push_back(fileOptions[i]);
    }
    std::vector<std::string> reversed(options.rbegin(), options.rend());
    for (int paths = 1; paths <= 2; ++paths) {
      bool forward = writes(options, paths);
      SCOPED_TRACE(letterSet(options) + " with " + std::to_string(paths) + " paths");
      EXPECT_EQ(writes(reversed, paths), forward) << "the order of the options matters";
      if (!forward) continue;
      taken.insert(letterSet(options));
      if (paths == 2) takenListed.insert(letterSet(options));
    }
  }

  std::set<std::string> shapes;
  std::set<std::string> shapesListed;
  for (const QorvenCommand& command : recreateCommandShapes()) {
    std::string letters = letterSet(command.options);
    EXPECT_TRUE(shapes.insert(letters).second) << "a shape twice: " << letters;
    if (command.listed) shapesListed.insert(letters);
  }
  EXPECT_EQ(shapes, taken);
  EXPECT_EQ(shapesListed, takenListed);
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
  // An application name longer than any argument can be departs where the
  // longest one would end.
  test::Bytes named = test::loadLayout("mt_safe").bytes;
  named[8] = 2;
  test::Bytes bag = test::loadLayout("unicode_app").bytes;
  named.insert(named.begin() + 32, bag.begin() + 32, bag.begin() + 128);
  named.insert(named.begin() + 128, RECREATE_NAME_LIMIT + 1, 'a');
  // The bag says so long a name: its dataSize at 40, its payloadLength at 120.
  auto putU32At = [&named](std::size_t at, std::size_t value) {
    for (std::size_t i = 0; i < 4; ++i) named[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  putU32At(40, 16 + RECREATE_NAME_LIMIT + 1);
  putU32At(120, RECREATE_NAME_LIMIT + 1);
  test::writeFile(dir.path("n.xdc"), std::string(named.begin(), named.end()));
  EXPECT_EQ(test::runDumpInProcess({"--recreate", dir.path("n.xdc")}).err,
            "xdcdump: " + dir.path("n.xdc") + ": offset " +
                std::to_string(128 + RECREATE_NAME_LIMIT) +
                ": no qorven command writes this application name\n");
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

#ifndef _WIN32

// What a run of a process left: its status as a shell gives it, the front
// of what it printed, and the most memory it held at once.
struct BoundedRun {
  int status = -1;
  std::string out;
  std::string err;
  long peakKib = 0;
};

// No run may write more than this to a file, nor is more of what it
// printed read back.
constexpr rlim_t RUN_FILE_LIMIT = 256 * 1024 * 1024;
constexpr std::size_t CAPTURE_LIMIT = 1024 * 1024;

std::string readFront(const std::string& path, std::size_t limit) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  bytes.resize(limit);
  bytes.resize(std::fread(bytes.data(), 1, limit, file));
  std::fclose(file);
  return bytes;
}

// `binary` run with `args` in `directory`, its standard output on `outPath`
// (made afresh) and its standard input from `inPath` when given; `setup`
// runs in the child. Every file it writes is bounded by RUN_FILE_LIMIT, and
// a run that has not ended within 30 seconds is killed (status -1).
BoundedRun runBounded(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& directory, const std::string& outPath,
                      const std::string& inPath = {}, const std::function<void()>& setup = {}) {
  test::TempDir captures;
  std::string errPath = captures.path("stderr");
  test::writeFile(outPath, "");
  pid_t child = test::startProcess(
      args, directory, outPath, errPath,
      [&setup] {
        rlimit limit{RUN_FILE_LIMIT, RUN_FILE_LIMIT};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (setup) setup();
      },
      binary, inPath);
  BoundedRun run;
  int status = 0;
  rusage usage{};
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    if (wait4(child, &status, WNOHANG, &usage) == child) {
      run.status = test::shellStatus(status);
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      wait4(child, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.peakKib = usage.ru_maxrss;
  run.out = readFront(outPath, CAPTURE_LIMIT);
  run.err = readFront(errPath, CAPTURE_LIMIT);
  return run;
}

// A POSIX sh the script is run with: its program, found in /bin or
// /usr/bin, and the words before the script.
struct Shell {
  const char* label;
  const char* program;
  std::vector<std::string> words;
};

// The shell's label, so that a case's name and its report say which shell
// ran it rather than the bytes of the record.
void PrintTo(const Shell& shell, std::ostream* out) { *out << shell.label; }

const Shell SHELLS[] = {
    {"dash", "dash", {}},
    {"bash", "bash", {}},
    {"bash_posix", "bash", {"--posix"}},
    {"zsh_as_sh", "zsh", {"--emulate", "sh"}},
    {"busybox_sh", "busybox", {"sh"}},
};

std::string installed(const char* program) {
  for (const char* dir : {"/bin/", "/usr/bin/"}) {
    std::string path = std::string(dir) + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string();
}

class RecreateUnderShell : public ::testing::TestWithParam<Shell> {
 protected:
  void SetUp() override {
    if (!SCRIPTS_RUN) GTEST_SKIP() << "no sh to run the script with the built qorven";
    program_ = installed(GetParam().program);
    if (program_.empty()) GTEST_SKIP() << GetParam().program << " is not installed";
    setenv("QORVEN", QORVEN_BINARY, 1);
  }

  // The script of `file` run by this shell in `directory` with `output`.
  BoundedRun runScript(const std::string& script, const std::string& output,
                       const std::string& directory) {
    std::vector<std::string> args = GetParam().words;
    args.push_back(script);
    args.push_back(output);
    return runBounded(program_, args, directory, dir_.path("script.out"));
  }

  // Writes `file` with the command line `args` (its list in `list`),
  // recreates it and runs its script with `output` in the work directory;
  // the file there must be the same.
  ::testing::AssertionResult comesBackAs(const std::vector<std::string>& args,
                                         const std::string& output) {
    std::string original = dir_.path("original.xdc");
    std::vector<std::string> command = args;
    command.push_back(original);
    if (test::runInProcess(command).status != 0) {
      return ::testing::AssertionFailure() << "qorven refused the command";
    }
    test::RunResult made = test::runDumpInProcess({"--recreate", original});
    if (made.status != XDCDUMP_VALID) return ::testing::AssertionFailure() << made.err;
    test::writeFile(dir_.path("script"), made.out);
    fs::remove_all(work_);
    fs::create_directory(work_);
    BoundedRun ran = runScript(dir_.path("script"), output, work_);
    fs::path written = output[0] == '/' ? fs::path(output) : fs::path(work_) / output;
    if (ran.status != 0 || !ran.out.empty()) {
      return ::testing::AssertionFailure()
             << "status " << ran.status << ": " << ran.out << ran.err << "\n"
             << made.out;
    }
    if (!fs::exists(written) || test::readFile(written.string()) != test::readFile(original)) {
      return ::testing::AssertionFailure() << "the script wrote another file:\n" << made.out;
    }
    // Nothing but the output, and nothing that a name ran.
    std::size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(work_)) {
      (void)entry;
      ++entries;
    }
    if (output[0] != '/' && entries != 1) {
      return ::testing::AssertionFailure() << entries << " files in the work directory";
    }
    if (fs::exists(dir_.path("ran"))) return ::testing::AssertionFailure() << "a name ran";
    return ::testing::AssertionSuccess();
  }

  test::TempDir dir_;
  std::string work_ = dir_.path("work");
  std::string program_;
};

// Lists of hostile bytes: each list is written by qorven -f and by -d -p,
// and must come back byte for byte.
TEST_P(RecreateUnderShell, HostileListsComeBack) {
  // Every byte a name can hold, each after a letter and, where it can
  // begin a name, first; a prefix of every delimiter-like line before a
  // byte of 0x80 and more; lines that are the delimiter, the old one and
  // their prefixes; shell's own characters; names that would run
  // something; long lines.
  std::string everyByte;
  for (int byte = 1; byte <= 0xFF; ++byte) {
    everyByte += 'a';
    everyByte += static_cast<char>(byte);
    everyByte += '\n';
    everyByte += static_cast<char>(byte);
    everyByte += "b\n";
  }
  std::string prefixes;
  for (const char* start :
       {"X", "XD", "XDC_LIST_EN", "XDC_LIST_END", "#", "#X", "#XDC_LIST_END", "E", "EOF", "}"}) {
    for (const char* high : {"\xC3\xA9", "\x80", "\xFF", ""}) {
      prefixes += std::string(start) + high + "\n";
    }
  }
  const struct {
    const char* what;
    std::string list;
  } lists[] = {
      {"every byte", everyByte},
      {"delimiter prefixes", prefixes},
      {"a lone X and é", "X\xC3\xA9\n"},
      {"shell characters",
       "$HOME\n`touch ../ran`\n$(touch ../ran)\n\\\n\\\\\n'\n\"\n'$x'\n\"$x\"\n\\$x\n${x:-y}\n*\n"
       "; touch ../ran\n| touch ../ran\n&& touch ../ran\n#!\n!\n~\n"},
      {"long lines", std::string(254, 'a') + "\n" + std::string(255, 'b') + "\n" +
                         std::string(100000, 'c') + "\n" + std::string(300, '\xE9') + "\n"},
      {"empty names and no last line end", ",\n,\n,x\n\n\nlast"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.what);
    test::writeFile(dir_.path("list"), list.list);
    EXPECT_TRUE(comesBackAs({"-f", dir_.path("list")}, "out.xdc"));
    EXPECT_TRUE(comesBackAs({"-d", "-p", dir_.path("list")}, "out.xdc"));
  }
}

// OUTPUT is a file's name whatever it holds or begins with, with a list
// and without one.
TEST_P(RecreateUnderShell, OutputIsAFileName) {
  test::writeFile(dir_.path("list"), "FooApi\nBarApi\n");
  const std::string outputs[] = {
      "--help",                   // qorven's own option
      "-x.xdc",                   // letters qorven does not know
      "-",                        // what ends qorven's options
      "-p",                       // a letter it knows
      "a b\nc.xdc",               // blanks and a line feed
      " lead",                    // a leading blank
      "*",                        // a pattern
      "plain.xdc",                // a plain name
      dir_.path("absolute.xdc"),  // an absolute path
  };
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    EXPECT_TRUE(comesBackAs({"-p"}, output));
    EXPECT_TRUE(comesBackAs({"-f", dir_.path("list")}, output));
  }
}

// A script cut short anywhere in its list, or before its last line, runs
// nothing: no output is written.
TEST_P(RecreateUnderShell, CutScriptRunsNothing) {
  test::writeFile(dir_.path("list"), "FooApi\nBarApi\n");
  ASSERT_EQ(test::runInProcess({"-f", dir_.path("list"), dir_.path("a.xdc")}).status, 0);
  std::string script = test::runDumpInProcess({"--recreate", dir_.path("a.xdc")}).out;
  std::size_t opening = script.find("<<'");
  ASSERT_NE(opening, std::string::npos);
  std::size_t cuts[] = {
      script.find('\n', opening) + 1,  // after the opening line
      script.find("FooApi") + 3,       // within a name
      script.find("BarApi\n") + 7,     // before the delimiter
      script.rfind("}\n"),             // before the closing line
  };
  for (std::size_t cut : cuts) {
    SCOPED_TRACE(script.substr(0, cut));
    test::writeFile(dir_.path("cut"), script.substr(0, cut));
    fs::remove_all(work_);
    fs::create_directory(work_);
    BoundedRun ran = runScript(dir_.path("cut"), "out.xdc", work_);
    EXPECT_NE(ran.status, 0);
    EXPECT_FALSE(fs::exists(fs::path(work_) / "out.xdc"));
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, RecreateUnderShell, ::testing::ValuesIn(SHELLS),
                         [](const ::testing::TestParamInfo<Shell>& info) {
                           return std::string(info.param.label);
                         });

// Writes a list of `megabytes` MiB, of names of 64 bytes, a line at a
// time: the test holds none of it, since a child started from the test
// counts the test's own resident memory in its peak, and the sanitizers
// keep what is freed resident for a while.
void writeBigList(const std::string& path, std::size_t megabytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  char line[64];
  for (std::size_t i = 0, written = 0; written < (megabytes << 20); ++i) {
    int named = std::snprintf(line, sizeof line, "Api%zu", i);
    std::memset(line + named, 'x', sizeof line - 1 - static_cast<std::size_t>(named));
    line[sizeof line - 1] = '\n';
    ASSERT_EQ(std::fwrite(line, 1, sizeof line, file), sizeof line);
    written += sizeof line;
  }
  ASSERT_EQ(std::fclose(file), 0);
}

// The script of a file of tens of MiB is written as it is read: the run
// holds a small part of the file at most, and the script writes the file
// again. A larger file refused near its end leaves the start of a script
// that runs nothing.
TEST(XdcdumpRecreateStream, BigFileInBoundedMemory) {
  test::TempDir dir;
  writeBigList(dir.path("list"), 48);
  ASSERT_EQ(test::runInProcess({"-f", dir.path("list"), dir.path("big.xdc")}).status, 0);
  std::remove(dir.path("list").c_str());
  std::uintmax_t size = fs::file_size(dir.path("big.xdc"));
  BoundedRun made =
      runBounded(XDCDUMP_BINARY, {"--recreate", dir.path("big.xdc")}, dir.root, dir.path("big.sh"));
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  // Through a cross-build's emulator the peak is the emulator's own.
#ifndef QORVEN_TEST_EMULATOR
  EXPECT_LT(static_cast<std::uintmax_t>(made.peakKib) * 1024, size / 2)
      << "peak " << made.peakKib << " KiB for a file of " << size << " bytes";
#endif
  if (SCRIPTS_RUN) {
    setenv("QORVEN", QORVEN_BINARY, 1);
    BoundedRun ran = runBounded("/bin/sh", {dir.path("big.sh"), dir.path("again.xdc")}, dir.root,
                                dir.path("sh.out"));
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(test::readFile(dir.path("again.xdc")) == test::readFile(dir.path("big.xdc")));
    std::remove(dir.path("again.xdc").c_str());
  }

  // The file cut by its last byte: refused once the script went out.
  fs::resize_file(dir.path("big.xdc"), size - 1);
  BoundedRun cut =
      runBounded(XDCDUMP_BINARY, {"--recreate", dir.path("big.xdc")}, dir.root, dir.path("cut.sh"));
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find(": no qorven command writes this module-info bag\n"), std::string::npos)
      << cut.err;
  EXPECT_GE(fs::file_size(dir.path("cut.sh")), RECREATE_SCRIPT_HOLD);
  if (SCRIPTS_RUN) {
    BoundedRun ran = runBounded("/bin/sh", {dir.path("cut.sh"), dir.path("again.xdc")}, dir.root,
                                dir.path("sh.out"));
    EXPECT_NE(ran.status, 0);
    EXPECT_FALSE(fs::exists(dir.path("again.xdc")));
  }
}

// Writes `bytes` to `fd` and then `fill` for ever, until the reader goes.
void feed(int fd, const std::string& bytes, char fill) {
  std::string block = bytes;
  for (;;) {
    const char* at = block.data();
    std::size_t left = block.size();
    while (left > 0) {
      ssize_t wrote = write(fd, at, left);
      if (wrote <= 0) return;
      at += wrote;
      left -= static_cast<std::size_t>(wrote);
    }
    block.assign(64 * 1024, fill);
  }
}

// xdcdump reading `bytes` and then `fill` without end on standard input.
BoundedRun runOnEndlessPipe(const std::vector<std::string>& args, const std::string& bytes,
                            char fill, const test::TempDir& dir) {
  int ends[2];
  if (pipe(ends) != 0) return BoundedRun{};
  void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
  std::thread writer(feed, ends[1], bytes, fill);
  BoundedRun run = runBounded(XDCDUMP_BINARY, args, dir.root, dir.path("pipe.out"), {}, [&ends] {
    dup2(ends[0], 0);
    close(ends[0]);
    close(ends[1]);
  });
  close(ends[0]);
  writer.join();
  close(ends[1]);
  signal(SIGPIPE, previous);
  return run;
}

// Input that never ends ends the run with status 1 and the place no
// command writes: /dev/zero as the file and as standard input, and a
// stream whose list goes on without a zero past the length its bag says.
TEST(XdcdumpRecreateStream, EndlessInputEnds) {
  test::TempDir dir;
  const std::string zeroLine = ": offset 0: no qorven command writes this file header\n";
  BoundedRun file =
      runBounded(XDCDUMP_BINARY, {"--recreate", "/dev/zero"}, dir.root, dir.path("out"));
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(file.err, "xdcdump: /dev/zero" + zeroLine);
  BoundedRun input =
      runBounded(XDCDUMP_BINARY, {"--recreate", "-"}, dir.root, dir.path("out"), "/dev/zero");
  EXPECT_EQ(input.status, 1);
  EXPECT_EQ(input.out, "");
  EXPECT_EQ(input.err, "xdcdump: -" + zeroLine);

  // The funnel fixture's list is 15 bytes from offset 128.
  test::Bytes funnel = test::loadLayout("funnel").bytes;
  std::string lead(funnel.begin(), funnel.begin() + 128);
  BoundedRun pipe = runOnEndlessPipe({"--recreate", "-"}, lead, 'a', dir);
  EXPECT_EQ(pipe.status, 1);
  EXPECT_EQ(pipe.out, "");
  // Its 15 bytes hold no zero: the entry count departs.
  EXPECT_EQ(pipe.err, "xdcdump: -: offset 116: no qorven command writes this module-info bag\n");
}

// A pipe its writer keeps open after a whole file, or after bytes that
// follow it, ends the run as it does the other forms: at the last bag.
TEST(XdcdumpRecreateStream, OpenPipeStopsAtTheLastBag) {
  test::TempDir dir;
  for (const char* layout : {"funnel", "smp_list_mt_unsafe_app", "mt_safe"}) {
    SCOPED_TRACE(layout);
    test::Bytes bytes = test::loadLayout(layout).bytes;
    std::string file(bytes.begin(), bytes.end());
    test::writeFile(dir.path("f.xdc"), file);
    std::string script = test::runDumpInProcess({"--recreate", dir.path("f.xdc")}).out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--recreate", "-"}, {"--names", "-"}, {"-"}}) {
      SCOPED_TRACE(args.front());
      // Past the file: nothing more, or bytes without end.
      for (char fill : {'\0', 'x'}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
        if (fill != '\0') {
          std::string more(1000, fill);
          ASSERT_EQ(write(ends[1], more.data(), more.size()), 1000);
        }
        BoundedRun run = runBounded(XDCDUMP_BINARY, args, dir.root, dir.path("out"), {}, [&ends] {
          dup2(ends[0], 0);
          close(ends[0]);
          close(ends[1]);
        });
        close(ends[0]);
        close(ends[1]);
        EXPECT_EQ(run.status, 0) << run.err;
        if (args.front() == "--recreate") {
          EXPECT_EQ(run.out, script);
        }
      }
    }
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace qorven
