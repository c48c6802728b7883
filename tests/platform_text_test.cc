// One command line gives one file, byte for byte, on every platform: an
// application name and paths in any script (Latin, CJK, a character outside
// the BMP) are UTF-8 in the file and in the messages, and xdcdump reads its
// standard input as bytes. The built commands are started as a user's shell
// starts them: on Windows with a UTF-16 command line, elsewhere with the
// UTF-8 argument vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/platform.h"
#include "test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qorven {
namespace {

namespace fs = std::filesystem;

// A path from UTF-8, whatever the platform's own narrow encoding is.
fs::path fromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string toUtf8(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << toUtf8(path);
}

test::Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return test::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in `directory`, as UTF-8, sorted.
std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(toUtf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32
// The empty device, as /dev/null is elsewhere: what a run without input reads.
const wchar_t* const NO_INPUT = L"NUL";
#endif

// `binary` run in `directory` with the UTF-8 arguments `args`, as the
// platform hands arguments over, and standard input from `input`.
test::RunResult launch(const std::string& binary, const std::vector<std::string>& args,
                       const fs::path& directory, const fs::path& input = {}) {
#ifdef _WIN32
  return test::runWide(binary, test::commandLineTail(args), directory,
                       input.empty() ? fs::path(NO_INPUT) : input);
#else
  test::TempDir captures;
  std::string outPath = captures.path("stdout");
  std::string errPath = captures.path("stderr");
  test::writeFile(outPath, "");
  // A run that hangs ends and fails the test.
  pid_t child = test::startProcess(
      args, directory, outPath, errPath, [] { alarm(60); }, binary,
      input.empty() ? "/dev/null" : input.string());
  test::RunResult result;
  int status = child < 0 ? -1 : test::finishProcess(child);
  if (status == -1) {
    ADD_FAILURE() << "could not run " << binary;
    return result;
  }
  result.status = test::shellStatus(status);
  test::Bytes outBytes = readBytes(outPath);
  test::Bytes errBytes = readBytes(errPath);
  result.out.assign(outBytes.begin(), outBytes.end());
  result.err.assign(errBytes.begin(), errBytes.end());
  return result;
#endif
}

// The application name of the unicode_app fixture: Latin, CJK, and U+1D11E,
// which UTF-16 holds as a surrogate pair.
const char* const APP_NAME =
    "\xc3\x89"
    "diteur \xe7\xb7\xa8\xe9\x9b\x86 \xf0\x9d\x84\x9e";

struct NamedPaths {
  const char* script;
  const char* list;
  const char* output;
  const char* outputEscaped;  // as xdcdump shows it
};

const NamedPaths NAMED_PATHS[] = {
    {"Latin", "liste-\xc3\xa9t\xc3\xa9.txt", "sortie-\xc3\xa9.xdc", "sortie-\\xc3\\xa9.xdc"},
    {"CJK", "\xe4\xb8\x80\xe8\xa6\xa7.txt", "\xe5\x87\xba\xe5\x8a\x9b.xdc",
     "\\xe5\\x87\\xba\\xe5\\x8a\\x9b.xdc"},
    {"outside the BMP", "list-\xf0\x9f\x98\x80.txt", "out-\xf0\x9d\x84\x9e.xdc",
     "out-\\xf0\\x9d\\x84\\x9e.xdc"},
};

TEST(PlatformText, NamesInAnyScriptGiveTheSameBytes) {
  test::Layout expected = test::loadLayout("unicode_app");
  for (const NamedPaths& c : NAMED_PATHS) {
    SCOPED_TRACE(c.script);
    test::TempDir dir;
    fs::path root = fromUtf8(dir.root);
    writeBytes(root / fromUtf8(c.list), "FooApi\nBarApi\n");
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "new output" : "replaced output");
      test::RunResult made = launch(QORVEN_BINARY, {"-a", APP_NAME, "-f", c.list, c.output}, root);
      EXPECT_EQ(made.status, 0) << made.out << made.err;
      EXPECT_EQ(made.err, "");
      EXPECT_TRUE(test::matchesLayout(readBytes(root / fromUtf8(c.output)), expected));
      // Both names as given, and no temporary left beside them.
      std::vector<std::string> names{c.list, c.output};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(namesIn(root), names);
    }
    // The text as itself where the locale, which xdcdump inherits, is UTF-8.
    bool utf8 = platformLocaleIsUtf8();
    test::RunResult dump = launch(XDCDUMP_BINARY, {c.output}, root);
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out.substr(0, dump.out.find('\n')),
              std::string("file: \"") + (utf8 ? c.output : c.outputEscaped) + "\"");
    EXPECT_NE(dump.out.find(utf8 ? std::string("  application name: \"") + APP_NAME + "\"\n"
                                 : "  application name: \"\\xc3\\x89diteur \\xe7\\xb7\\xa8\\xe9"
                                   "\\x9b\\x86 \\xf0\\x9d\\x84\\x9e\"\n"),
              std::string::npos)
        << dump.out;
    // The document holds the UTF-8 as itself, whatever the locale.
    test::RunResult json = launch(XDCDUMP_BINARY, {"--json", c.output}, root);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find(std::string("\"applicationName\":\"") + APP_NAME + "\""),
              std::string::npos)
        << json.out;
    // A system error line names the path in the same UTF-8.
    std::string missing = std::string("absent-") + c.output + "/" + c.output;
    test::RunResult refused = launch(QORVEN_BINARY, {"-n", missing}, root);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, missing + ": No such file or directory\n");
  }
}

// The application name qorven wrote into `file`: the payload of its first
// bag, after the file header (32 bytes) and that bag's header (96), up to
// the name's zero.
std::string applicationNameIn(const test::Bytes& file) {
  const std::size_t at = 32 + 96;
  if (file.size() <= at) return "(no payload)";
  auto end = std::find(file.begin() + at, file.end(), std::uint8_t{0});
  return std::string(file.begin() + at, end);
}

// The characters a command line gives a meaning of its own (space, tab, a
// quote, backslashes before a quote or at the end) reach the command as
// they were given.
TEST(PlatformText, ArgumentsReachTheCommandAsGiven) {
  struct Case {
    const char* what;
    const char* name;
  };
  const Case cases[] = {
      {"spaces", "two  words "},
      {"a tab", "tab\there"},
      {"a quote", "say \"hi\""},
      {"a quote first", "\"quoted"},
      {"a backslash alone", "back\\slash"},
      {"backslashes before a quote", "a\\\\\"b"},
      {"a backslash last", "trailing\\"},
      {"backslashes last", "trailing\\\\\\"},
      {"a backslash before a space", "a\\ b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    fs::path root = fromUtf8(dir.root);
    test::RunResult made = launch(QORVEN_BINARY, {"-a", c.name, "-n", "out.xdc"}, root);
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_EQ(applicationNameIn(readBytes(root / "out.xdc")), c.name);
    // And the argument after it is still the output file's name.
    EXPECT_EQ(namesIn(root), std::vector<std::string>{"out.xdc"});
  }
}

// A report far past what a pipe holds comes through one whole, as it comes
// into a file: the run is never left waiting on a full pipe.
TEST(PlatformText, XdcdumpReportThroughAPipe) {
  test::TempDir dir;
  std::string list;
  for (int i = 0; i < 6000; ++i) list += "Api" + std::to_string(i) + "\n";
  test::writeFile(dir.path("apis.txt"), list);
  ASSERT_EQ(test::runBinary({"-f", "apis.txt", "out.xdc"}, dir.root).status, 0);
  test::RunResult file = test::runBinary({"out.xdc"}, dir.root, false, XDCDUMP_BINARY);
  test::RunResult pipe = test::runBinary({"out.xdc"}, dir.root, true, XDCDUMP_BINARY);
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(pipe.status, 0) << pipe.err;
  EXPECT_GT(pipe.out.size(), 65536u);
  EXPECT_EQ(pipe.out, file.out);
  EXPECT_NE(pipe.out.find("  api: \"Api5999\"\nvalid\n"), std::string::npos);
  EXPECT_EQ(pipe.out.find('\r'), std::string::npos);
}

// 26 and CR LF inside a name: a read in text mode would stop at the one and
// drop the CR of the other.
TEST(PlatformText, XdcdumpReadsStandardInputAsBytes) {
  test::TempDir dir;
  fs::path root = fromUtf8(dir.root);
  test::Layout layout = test::loadLayout("control_bytes_app");
  writeBytes(root / "in.xdc", std::string(layout.bytes.begin(), layout.bytes.end()));
  test::RunResult dump = launch(XDCDUMP_BINARY, {"-"}, root, root / "in.xdc");
  EXPECT_EQ(dump.status, 0) << dump.out << dump.err;
  EXPECT_EQ(dump.err, "");
  EXPECT_NE(dump.out.find("  application name: \"A\\x1aB\\x0d\\x0aC\"\nvalid\n"), std::string::npos)
      << dump.out;
}

// A Ctrl-Z with text after it: a read in text mode would stop at it, and the
// checker would never see what it drops.
TEST(PlatformText, XdclintReadsStandardInputAsBytes) {
  test::TempDir dir;
  fs::path root = fromUtf8(dir.root);
  writeBytes(root / "apis.txt",
             "A\nB\x1a"
             "C\n");
  test::RunResult lint = launch(XDCLINT_BINARY, {"-"}, root, root / "apis.txt");
  EXPECT_EQ(lint.status, 1) << lint.out << lint.err;
  EXPECT_NE(lint.err.find(":2:2: warning: Ctrl-Z (byte 26) ends the list"), std::string::npos)
      << lint.err;
}

#ifdef _WIN32
// An argument with an unpaired surrogate has no UTF-8 form: the run is
// refused before any file is touched.
TEST(WindowsText, UnpairedSurrogateIsRefusedBeforeAnyFile) {
  const wchar_t HIGH = static_cast<wchar_t>(0xD83D);
  const wchar_t LOW = static_cast<wchar_t>(0xDE00);
  struct Case {
    const char* what;
    const char* binary;
    std::wstring tail;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"a lone high surrogate in -a", QORVEN_BINARY, std::wstring(L"-a x") + HIGH + L" out.xdc", 1,
       "QORVEN: Argument 2 is not valid Unicode text (an unpaired surrogate)\n", ""},
      {"a lone low surrogate in the output path", QORVEN_BINARY,
       std::wstring(L"-n out") + LOW + L".xdc", 1,
       "QORVEN: Argument 2 is not valid Unicode text (an unpaired surrogate)\n", ""},
      {"the two in the wrong order in the list path", QORVEN_BINARY,
       std::wstring(L"-f in") + LOW + HIGH + L".txt out.xdc", 1,
       "QORVEN: Argument 2 is not valid Unicode text (an unpaired surrogate)\n", ""},
      {"xdcdump's file", XDCDUMP_BINARY, std::wstring(L"in") + HIGH + L".xdc", 2, "",
       "xdcdump: argument 1 is not valid Unicode text (an unpaired surrogate) (xdcdump -h shows "
       "the usage)\n"},
      {"xdclint's list", XDCLINT_BINARY, std::wstring(L"in") + LOW + L".txt", 2, "",
       "xdclint: argument 1 is not valid Unicode text (an unpaired surrogate) (xdclint -h shows "
       "the usage)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    fs::path root = fromUtf8(dir.root);
    writeBytes(root / "out.xdc", "old");
    test::RunResult run = test::runWide(c.binary, c.tail, root, NO_INPUT);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(namesIn(root), std::vector<std::string>{"out.xdc"});
    EXPECT_EQ(readBytes(root / "out.xdc"), test::toBytes("old"));
  }
}
#endif

}  // namespace
}  // namespace qorven
