#include "xdcdump/xdcdump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "io/fault_plan.h"
#include "io/file_io.h"
#include "test_support.h"
#include "xdc/records.h"

namespace qorven {
namespace {

using test::runDumpInProcess;

std::string layoutFile(const test::TempDir& dir, const char* layout) {
  test::Bytes bytes = test::loadLayout(layout).bytes;
  std::string path = dir.path(std::string(layout) + ".xdc");
  test::writeFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

TEST(Xdcdump, TextOfAListFile) {
  test::TempDir dir;
  std::string path = layoutFile(dir, "smp_list_mt_unsafe_app");
  test::RunResult run = runDumpInProcess({path});
  EXPECT_EQ(run.status, XDCDUMP_VALID);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "file: \"" + path +
                "\"\n"
                "header: bagCount 3\n"
                "bag 1 at offset 32: kind 4 (application), name \"QEV Application\", description "
                "\"Application name\", dataSize 20\n"
                "  info block: flags 0x0 (none), entryCount 0, payloadLength 4\n"
                "  application name: \"App\"\n"
                "bag 2 at offset 132: kind 2 (module info), name \"QEV_Bag\", description \"QEV "
                "OZT Info\", dataSize 16\n"
                "  info block: flags 0x8 (MT unsafe), entryCount 0, payloadLength 0\n"
                "bag 3 at offset 228: kind 1 (SMP), name \"SMP_Bag\", description \"APIs not to "
                "be funnelled\", dataSize 47\n"
                "  SMP data: allApisUnfunnelled 0, entryCount 2, payloadLength 15\n"
                "  api: \"FooApi\"\n"
                "  api: \"BarApi\"\n"
                "valid\n");
}

// Printable ASCII is 0x20 to 0x7E: the bytes on either side of it (0x1F,
// DEL 0x7F, 0x80) are escaped, "~" is not.
TEST(Xdcdump, UnprintableBytesAreEscaped) {
  test::TempDir dir;
  test::writeFile(dir.path("in"), "\tA\"b\\,x\n\xE9\x01\n,\n\x1F~\x7F\x80\n");
  ASSERT_EQ(test::runInProcess({"-p", "-f", dir.path("in"), dir.path("out")}).status, 0);
  test::RunResult text = runDumpInProcess({dir.path("out")});
  EXPECT_EQ(text.status, XDCDUMP_VALID);
  EXPECT_NE(text.out.find("  info block: flags 0x6 (preemptible, funnel listed), entryCount 4, "
                          "payloadLength 16\n"
                          "  api: \"\\x09A\\\"b\\\\\"\n"
                          "  api: \"\\xe9\\x01\"\n"
                          "  api: \"\"\n"
                          "  api: \"\\x1f~\\x7f\\x80\"\n"),
            std::string::npos)
      << text.out;
  test::RunResult json = runDumpInProcess({"--json", dir.path("out")});
  EXPECT_NE(json.out.find("\"apis\":[\"\\u0009A\\\"b\\\\\",\"\\udce9\\u0001\",\"\","
                          "\"\\u001f~\\u007f\\udc80\"]"),
            std::string::npos)
      << json.out;
}

// Every field of the document in its place: the bags of each kind, an
// InfoBlock and an SmpData whose numbers all differ.
TEST(Xdcdump, JsonDocument) {
  struct Case {
    const char* layout;
    std::string afterPath;  // the document after the file's name
  };
  const Case cases[] = {
      {"funnel_app",
       "\",\"error\":null,\"bagCount\":2,\"bags\":["
       "{\"index\":1,\"offset\":32,\"kind\":4,\"kindName\":\"application\",\"name\":"
       "\"QEV Application\",\"description\":\"Application name\",\"dataSize\":20,"
       "\"info\":{\"flags\":0,\"flagNames\":[],\"entryCount\":0,\"payloadLength\":4},"
       "\"smp\":null,\"applicationName\":\"App\",\"apis\":null},"
       "{\"index\":2,\"offset\":132,\"kind\":2,\"kindName\":\"module info\",\"name\":"
       "\"QEV_Bag\",\"description\":\"APIs to be funnelled\",\"dataSize\":31,"
       "\"info\":{\"flags\":4,\"flagNames\":[\"funnel listed\"],\"entryCount\":2,"
       "\"payloadLength\":15},\"smp\":null,\"applicationName\":null,"
       "\"apis\":[\"FooApi\",\"BarApi\"]}],"
       "\"problems\":[],\"problemsOmitted\":0,\"valid\":true}\n"},
      {"smp_list_mt_unsafe_app",
       "\",\"error\":null,\"bagCount\":3,\"bags\":["
       "{\"index\":1,\"offset\":32,\"kind\":4,\"kindName\":\"application\",\"name\":"
       "\"QEV Application\",\"description\":\"Application name\",\"dataSize\":20,"
       "\"info\":{\"flags\":0,\"flagNames\":[],\"entryCount\":0,\"payloadLength\":4},"
       "\"smp\":null,\"applicationName\":\"App\",\"apis\":null},"
       "{\"index\":2,\"offset\":132,\"kind\":2,\"kindName\":\"module info\",\"name\":"
       "\"QEV_Bag\",\"description\":\"QEV OZT Info\",\"dataSize\":16,"
       "\"info\":{\"flags\":8,\"flagNames\":[\"MT unsafe\"],\"entryCount\":0,"
       "\"payloadLength\":0},\"smp\":null,\"applicationName\":null,\"apis\":null},"
       "{\"index\":3,\"offset\":228,\"kind\":1,\"kindName\":\"SMP\",\"name\":"
       "\"SMP_Bag\",\"description\":\"APIs not to be funnelled\",\"dataSize\":47,"
       "\"info\":null,"
       "\"smp\":{\"allApisUnfunnelled\":0,\"entryCount\":2,\"payloadLength\":15},"
       "\"applicationName\":null,\"apis\":[\"FooApi\",\"BarApi\"]}],"
       "\"problems\":[],\"problemsOmitted\":0,\"valid\":true}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    test::TempDir dir;
    std::string path = layoutFile(dir, c.layout);
    test::RunResult run = runDumpInProcess({"--json", path});
    EXPECT_EQ(run.status, XDCDUMP_VALID);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "{\"file\":\"" + path + c.afterPath);
  }
}

// Sets the locale a run reads for the scope of a test, and puts back what
// was there. Windows shows UTF-8 whatever its settings.
struct ScopedLocale {
  std::string saved;
  bool had = false;
  explicit ScopedLocale(const char* value) {
#ifndef _WIN32
    const char* old = std::getenv("LC_ALL");
    had = old != nullptr;
    if (had) saved = old;
    setenv("LC_ALL", value, 1);
#else
    (void)value;
#endif
  }
  ~ScopedLocale() {
#ifndef _WIN32
    if (had) {
      setenv("LC_ALL", saved.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
#endif
  }
};

// Names as people read them, whatever size of reads cuts their sequences:
// in text, valid UTF-8 as itself where the locale is UTF-8, but for what
// shows nothing, looks like a space or is a control, and \xNN elsewhere; in
// JSON, valid UTF-8 as itself and every other byte as \udcXX.
TEST(Xdcdump, NamesAsPeopleReadThem) {
  test::TempDir dir;
  // É, a CJK character and U+1D11E; a zero-width space, a no-break space and
  // a C1 control; a lone E9, a cut sequence, an overlong "/" and a surrogate.
  test::writeFile(dir.path("L"),
                  "\xC3\x89t\xC3\xA9\n\xE7\xB7\xA8 \xF0\x9D\x84\x9E\n"
                  "zw\xE2\x80\x8Bsp\xC2\xA0nl\xC2\x85\n"
                  "\xE9x\xE2\x82y\xC0\xAF\xED\xA0\x80\n");
  std::string path = dir.path("caf\xC3\xA9.xdc");
  ASSERT_EQ(test::runInProcess({"-a",
                                "\xC3\x89"
                                "diteur",
                                "-f", dir.path("L"), path})
                .status,
            0);
  const std::string hidden = "zw\\xe2\\x80\\x8bsp\\xc2\\xa0nl\\xc2\\x85";
  const std::string broken = "\\xe9x\\xe2\\x82y\\xc0\\xaf\\xed\\xa0\\x80";
  struct Case {
    const char* locale;
    std::string file;   // the first line
    std::string names;  // the lines of the names
  };
  const Case cases[] = {
      {"C.UTF-8", "file: \"" + path + "\"\n",
       "  api: \"\xC3\x89t\xC3\xA9\"\n  api: \"\xE7\xB7\xA8 \xF0\x9D\x84\x9E\"\n"
       "  api: \"" +
           hidden + "\"\n  api: \"" + broken + "\"\n"},
#ifndef _WIN32
      {"C", "file: \"" + dir.path("caf\\xc3\\xa9.xdc") + "\"\n",
       "  api: \"\\xc3\\x89t\\xc3\\xa9\"\n  api: \"\\xe7\\xb7\\xa8 \\xf0\\x9d\\x84\\x9e\"\n"
       "  api: \"" +
           hidden + "\"\n  api: \"" + broken + "\"\n"},
#endif
  };
  const std::string json =
      "\"apis\":[\"\xC3\x89t\xC3\xA9\",\"\xE7\xB7\xA8 \xF0\x9D\x84\x9E\","
      "\"zw\xE2\x80\x8Bsp\xC2\xA0nl\xC2\x85\","
      "\"\\udce9x\\udce2\\udc82y\\udcc0\\udcaf\\udced\\udca0\\udc80\"]";
  for (const Case& c : cases) {
    ScopedLocale locale(c.locale);
    for (std::size_t piece : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.locale) + " in reads of " + std::to_string(piece));
      IoFaultPlan plan;
      plan.readPiece = piece;
      ScopedIoFaultPlan faults(plan);
      test::RunResult text = runDumpInProcess({path});
      EXPECT_EQ(text.status, XDCDUMP_VALID) << text.err;
      EXPECT_EQ(text.out.substr(0, c.file.size()), c.file);
      EXPECT_NE(text.out.find(c.names), std::string::npos) << text.out;
      bool utf8 = std::string(c.locale) != "C";
      EXPECT_NE(text.out.find(utf8 ? "  application name: \"\xC3\x89"
                                     "diteur\"\n"
                                   : "  application name: \"\\xc3\\x89diteur\"\n"),
                std::string::npos)
          << text.out;
      test::RunResult document = runDumpInProcess({"--json", path});
      EXPECT_EQ(document.out.substr(0, 9 + path.size() + 1), "{\"file\":\"" + path + "\"");
      EXPECT_NE(document.out.find(json), std::string::npos) << document.out;
      EXPECT_NE(document.out.find("\"applicationName\":\"\xC3\x89"
                                  "diteur\""),
                std::string::npos);
    }
  }
}

// A file that cannot be opened still gives one document, which says why.
TEST(Xdcdump, JsonOfAFileThatCannotBeOpened) {
  test::TempDir dir;
#ifdef _WIN32
  // A Windows path is UTF-16: its name cannot hold a byte of no UTF-8.
  std::string path = dir.path("absent\xC3\xA9.xdc");
  std::string shown = path;
#else
  std::string path = dir.path("absent\xE9.xdc");
  std::string shown = path.substr(0, path.size() - 5) + "\\udce9.xdc";
#endif
  test::RunResult run = runDumpInProcess({"--json", path});
  EXPECT_EQ(run.status, XDCDUMP_INVALID);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "{\"file\":\"" + shown +
                         "\",\"error\":\"No such file or directory\",\"bagCount\":null,"
                         "\"bags\":[],\"problems\":[],\"problemsOmitted\":0,\"valid\":false}\n");
}

TEST(Xdcdump, InvalidFileReportsItsProblems) {
  test::TempDir dir;
  std::string path = layoutFile(dir, "smp_all");
  test::Bytes bytes = test::readFile(path);
  bytes[8] = 5;
  bytes.resize(130);
  test::writeFile(path, std::string(bytes.begin(), bytes.end()));
  test::RunResult text = runDumpInProcess({path});
  EXPECT_EQ(text.status, XDCDUMP_INVALID);
  // By offset in every form, though the bag count is found wrong last.
  const std::string lines =
      "xdcdump: " + path + ": offset 8: bagCount is 5 but the file holds 1 bag\n" +
      "xdcdump: " + path + ": offset 40: dataSize 32 runs past the end of the file\n";
  EXPECT_EQ(text.err, lines);
  EXPECT_NE(text.out.find("invalid: 2 problems\n"), std::string::npos);
  test::RunResult json = runDumpInProcess({"--json", path});
  EXPECT_EQ(json.status, XDCDUMP_INVALID);
  EXPECT_NE(
      json.out.find("\"problems\":[{\"offset\":8,\"message\":\"bagCount is 5 but the file "
                    "holds 1 bag\"},{\"offset\":40,\"message\":\"dataSize 32 runs past the end "
                    "of the file\"}],\"problemsOmitted\":0,\"valid\":false}\n"),
      std::string::npos)
      << json.out;
  test::RunResult names = runDumpInProcess({"--names", path});
  EXPECT_EQ(names.status, XDCDUMP_INVALID);
  EXPECT_EQ(names.err, lines);
}

// A file of more problems than the JSON document keeps: the first 100 are
// listed, the rest counted, and the two make up every problem the text
// form reports.
TEST(Xdcdump, JsonKeepsTheFirstHundredProblemsAndCountsTheRest) {
  test::TempDir dir;
  std::string path = layoutFile(dir, "mt_safe");
  test::Bytes bytes = test::readFile(path);
  bytes[8] = 160;  // the bag count, of which only the first bag is there
  bytes.resize(bytes.size() + 150 * 100, 0);
  test::writeFile(path, std::string(bytes.begin(), bytes.end()));
  test::RunResult text = runDumpInProcess({path});
  EXPECT_EQ(text.status, XDCDUMP_INVALID);
  std::size_t at = text.out.find("invalid: ");
  ASSERT_NE(at, std::string::npos) << text.out;
  unsigned long total = std::strtoul(text.out.c_str() + at + 9, nullptr, 10);
  ASSERT_GT(total, 100u);
  test::RunResult json = runDumpInProcess({"--json", path});
  EXPECT_EQ(json.status, XDCDUMP_INVALID);
  std::size_t problems = json.out.find("\"problems\":[");
  std::size_t omitted = json.out.find("\"problemsOmitted\":");
  ASSERT_NE(problems, std::string::npos);
  ASSERT_NE(omitted, std::string::npos);
  std::size_t kept = 0;
  for (std::size_t i = json.out.find("{\"offset\":", problems); i < omitted;
       i = json.out.find("{\"offset\":", i + 1)) {
    ++kept;
  }
  EXPECT_EQ(kept, 100u);
  EXPECT_EQ(std::strtoul(json.out.c_str() + omitted + 18, nullptr, 10), total - 100);
}

// A stream whose magic is wrong is no XDC data file: its counts and sizes
// are not followed, so that a stream without end (the endless one is run by
// tests/xdcdump/stream_test.cmake) is not read for ever. A regular file is
// read through.
TEST(Xdcdump, StreamThatIsNoXdcDataIsReadNoFurther) {
  test::TempDir dir;
  // A header whose bag count promises bags, then what would be one.
  test::Bytes bytes = test::loadLayout("funnel").bytes;
  bytes[0] = 'X';
  std::string path = dir.path("f.xdc");
  test::writeFile(path, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(runDumpInProcess({path}).err, "xdcdump: " + path + ": offset 0: BAGF magic is wrong\n");
#ifndef _WIN32
  int saved = dup(0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fds[1]);
  dup2(fds[0], 0);
  close(fds[0]);
  test::RunResult run = runDumpInProcess({"-"});
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(run.status, XDCDUMP_INVALID);
  EXPECT_EQ(run.err,
            "xdcdump: -: offset 0: BAGF magic is wrong\n"
            "xdcdump: -: offset 32: no XDC data file: the stream is not read past its header\n");
  EXPECT_EQ(run.out.find("bag 1"), std::string::npos) << run.out;
#endif
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Makes the reads of the file fail after each number of bytes in turn, up
// to and including the read that would find its end, with reads of every
// size and in every form: each run must be invalid and say, once and last,
// where the read failed; only a run whose every read succeeds may be valid.
TEST(Xdcdump, ReadFaultSweep) {
  test::TempDir dir;
  for (const char* layout : {"smp_list_mt_unsafe_app", "funnel_app"}) {
    std::string path = layoutFile(dir, layout);
    std::uint64_t size = test::readFile(path).size();
    for (const char* form : {"", "--json", "--names"}) {
      for (std::size_t piece : {0u, 1u, 7u}) {
        std::uint64_t readable = 0;
        for (;; ++readable) {
          SCOPED_TRACE(std::string(layout) + " " + form + " in reads of " + std::to_string(piece) +
                       ", failing after " + std::to_string(readable) + " bytes");
          IoFaultPlan plan;
          plan.readPiece = piece;
          plan.readableBytes = readable;
          test::RunResult run;
          {
            ScopedIoFaultPlan faults(plan);
            run = runDumpInProcess(form[0] == '\0' ? std::vector<std::string>{path}
                                                   : std::vector<std::string>{form, path});
          }
          if (run.status == XDCDUMP_VALID) break;
          ASSERT_EQ(run.status, XDCDUMP_INVALID) << run.err;
          const std::string where = "offset " + std::to_string(readable);
          const std::string message = "read error: Input/output error";
          if (std::string(form) == "--json") {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(occurrences(run.out, "\"message\":\"read error"), 1u) << run.out;
            EXPECT_TRUE(endsWith(run.out, "{\"offset\":" + std::to_string(readable) +
                                              ",\"message\":\"" + message +
                                              "\"}],\"problemsOmitted\":0,\"valid\":false}\n"))
                << run.out;
          } else {
            EXPECT_EQ(occurrences(run.err, ": read error"), 1u) << run.err;
            EXPECT_TRUE(
                endsWith(run.err, "xdcdump: " + path + ": " + where + ": " + message + "\n"))
                << run.err;
          }
          if (form[0] == '\0') {
            EXPECT_EQ(run.out.find("\nvalid\n"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("\ninvalid: "), std::string::npos) << run.out;
          }
          ASSERT_LE(readable, size) << "a run failed whose every read succeeded";
        }
        EXPECT_EQ(readable, size + 1)
            << layout << " " << form << " in reads of " << piece
            << ": a run succeeded that could not read the whole file and find its end";
      }
    }
  }
}

#ifndef _WIN32
// A stream ends nowhere that the reader can count on: its writer may keep it
// open after a whole file. So the reader stops at the last bag its header
// counts, and looks at one more bag header's worth only of a stream that is
// no XDC data. Each stream here stays open and never blocks, so a read past
// what the reader needs fails at once with a read error, where a blocking
// pipe would keep the reader waiting for ever.
TEST(Xdcdump, StreamsAreNotReadPastTheLastBag) {
  struct Case {
    const char* label;
    test::Bytes stream;
    int status;
    std::string err;           // of the text form and of --names
    const char* jsonProblems;  // the end of the document's problems
  };
  test::Bytes whole = test::loadLayout("funnel").bytes;
  test::Bytes trailing = whole;
  trailing.insert(trailing.end(), 100, 'x');
  const Case cases[] = {
      {"a whole file", whole, XDCDUMP_VALID, "", "\"problems\":[],"},
      {"a valid file, then bytes of no bag", trailing, XDCDUMP_VALID, "", "\"problems\":[],"},
      {"zero bytes, as /dev/zero gives", test::Bytes(4096, 0), XDCDUMP_INVALID,
       "xdcdump: -: offset 0: BAGF magic is wrong\n"
       "xdcdump: -: offset 4: word1 is 0, expected 2\n"
       "xdcdump: -: offset 32: trailing bytes after the last bag\n",
       "\"message\":\"trailing bytes after the last bag\"}],"},
  };
  for (const Case& c : cases) {
    for (const char* form : {"", "--json", "--names"}) {
      SCOPED_TRACE(std::string(c.label) + " " + form);
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
      ASSERT_EQ(write(fds[1], c.stream.data(), c.stream.size()),
                static_cast<ssize_t>(c.stream.size()));
      int saved = dup(0);
      dup2(fds[0], 0);
      close(fds[0]);
      test::RunResult run = runDumpInProcess(form[0] == '\0' ? std::vector<std::string>{"-"}
                                                             : std::vector<std::string>{form, "-"});
      dup2(saved, 0);
      close(saved);
      close(fds[1]);
      EXPECT_EQ(run.status, c.status);
      if (std::string(form) == "--json") {
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find("read error"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.jsonProblems), std::string::npos) << run.out;
      } else {
        EXPECT_EQ(run.err, c.err);
      }
    }
  }
}
#endif

TEST(Xdcdump, JsonStaysWholeWhenTheHeaderIsCut) {
  test::TempDir dir;
  test::writeFile(dir.path("short"), "BAG");
  test::RunResult run = runDumpInProcess({"--json", dir.path("short")});
  EXPECT_EQ(run.status, XDCDUMP_INVALID);
  EXPECT_EQ(
      run.out,
      "{\"file\":\"" + dir.path("short") +
          "\",\"error\":null,\"bagCount\":null,\"bags\":[],\"problems\":[{\"offset\":3,\"message\":"
          "\"file header is "
          "cut short: 3 of 32 bytes\"}],\"problemsOmitted\":0,\"valid\":false}\n");
}

TEST(Xdcdump, UsageAndExitStatuses) {
  test::TempDir dir;
  std::string valid = layoutFile(dir, "mt_safe");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // exactly, or only its start when it ends with "..."
  };
  const std::string hint = " (xdcdump -h shows the usage)\n";
  const Case cases[] = {
      {{"-h"}, XDCDUMP_VALID, ""},
      {{"--help", "x"}, XDCDUMP_VALID, ""},
      {{"--version"}, XDCDUMP_VALID, ""},
      {{}, XDCDUMP_USAGE, "xdcdump: no FILE given, one is needed" + hint},
      {{"a", "b"}, XDCDUMP_USAGE, "xdcdump: more than one FILE given, one is needed" + hint},
      {{"--jsn", "a"}, XDCDUMP_USAGE, "xdcdump: unknown option --jsn" + hint},
      {{"--json", "--names", "a"},
       XDCDUMP_USAGE,
       "xdcdump: --json and --names exclude each other" + hint},
      // A form asked for twice is asked for once; two forms still conflict.
      {{"--json", "--json", valid}, XDCDUMP_VALID, ""},
      {{"--names", valid, "--names"}, XDCDUMP_VALID, ""},
      {{"--names", "--json", "--names", "a"},
       XDCDUMP_USAGE,
       "xdcdump: --json and --names exclude each other" + hint},
      // Named in the order of the usage, whatever the order given.
      {{"--recreate", "--json", "a"},
       XDCDUMP_USAGE,
       "xdcdump: --json and --recreate exclude each other" + hint},
      {{"--recreate", "--names", "a"},
       XDCDUMP_USAGE,
       "xdcdump: --names and --recreate exclude each other" + hint},
      {{"--recreate", dir.path("missing")},
       XDCDUMP_INVALID,
       "xdcdump: " + dir.path("missing") + ": No such file or directory\n"},
      {{"--", "--json"}, XDCDUMP_INVALID, "xdcdump: --json: No such file or directory\n"},
      // After "--", even "--" is a file name.
      {{"--", "--"}, XDCDUMP_INVALID, "xdcdump: --: No such file or directory\n"},
      {{"--json", "--", valid}, XDCDUMP_VALID, ""},
      {{dir.path("missing")},
       XDCDUMP_INVALID,
       "xdcdump: " + dir.path("missing") + ": No such file or directory\n"},
#ifdef _WIN32
      // Windows refuses to open a directory at all.
      {{dir.root}, XDCDUMP_INVALID, "xdcdump: " + dir.root + ": Is a directory\n"},
#else
      // POSIX opens a directory and fails its first read.
      {{dir.root},
       XDCDUMP_INVALID,
       "xdcdump: " + dir.root + ": offset 0: read error: Is a directory\n"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0] + " " + std::to_string(c.args.size()));
    test::RunResult run = runDumpInProcess(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(runDumpInProcess({"--json", "--json", valid}).out.substr(0, 9), "{\"file\":\"");
  EXPECT_EQ(runDumpInProcess({"--version"}).out, std::string("xdcdump ") + QORVEN_VERSION + "\n");
}

// The help, made of a head, the option table's lines and a tail, as it has
// always read: every spelling of the option prints it all and nothing else.
TEST(Xdcdump, HelpByteForByte) {
  const std::string help =
      "usage: xdcdump [--json | --names | --recreate] FILE\n"
      "Prints the header, the bags, their blocks, the application name and the API\n"
      "names of an XDC data file, and reports every inconsistency with its offset.\n"
      "FILE \"-\" is standard input; \"--\" ends the options. A long option may be cut\n"
      "short where no other begins so.\n"
      "  --json     print one JSON document instead of text\n"
      "  --names    print the API names as a list that qorven reads back to the same names\n"
      "  --recreate print a sh script that writes the file again: sh SCRIPT OUTPUT\n"
      "  --version  print the version\n"
      "  -h, --help print this help\n"
      "Exit status: 0 valid, 1 invalid or unreadable, 2 usage error.\n";
  for (const char* spelling : {"-h", "--help", "--he"}) {
    SCOPED_TRACE(spelling);
    test::RunResult run = runDumpInProcess({spelling});
    EXPECT_EQ(run.status, XDCDUMP_VALID);
    EXPECT_EQ(run.out, help);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Xdcdump, DashIsStandardInput) {
  test::TempDir dir;
  std::string path = layoutFile(dir, "smp_list");
  int saved = dup(0);
  int file = open(path.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  dup2(file, 0);
  close(file);
  test::RunResult run = runDumpInProcess({"-"});
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(run.status, XDCDUMP_VALID) << run.err;
  EXPECT_EQ(run.out.substr(0, 10), "file: \"-\"\n");
  EXPECT_NE(run.out.find("  api: \"BarApi\"\nvalid\n"), std::string::npos) << run.out;
}

TEST(Xdcdump, CountsAndNamesInErrorLinesReadRight) {
  test::TempDir dir;
#ifdef _WIN32
  // Windows allows neither a line feed nor a quote in a file name.
  const std::string name = "odd name";
  const std::string shown = "odd name";
#else
  // A file name with a line feed and a quote is escaped as on the output.
  const std::string name = "odd\n\"name";
  const std::string shown = "odd\\x0a\\\"name";
#endif
  std::string path = dir.path(name);
  test::Bytes bytes = test::loadLayout("mt_safe").bytes;
  bytes[4] = 7;  // one problem: word1
  test::writeFile(path, std::string(bytes.begin(), bytes.end()));
  test::RunResult one = runDumpInProcess({path});
  EXPECT_EQ(one.err, "xdcdump: " + dir.path(shown) + ": offset 4: word1 is 7, expected 2\n");
  EXPECT_NE(one.out.find("file: \"" + dir.path(shown) + "\"\n"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("invalid: 1 problem\n"), std::string::npos) << one.out;
  bytes[0] = 'X';  // and a second: the magic
  test::writeFile(path, std::string(bytes.begin(), bytes.end()));
  EXPECT_NE(runDumpInProcess({path}).out.find("invalid: 2 problems\n"), std::string::npos);
}

// The names xdcdump lists are a list that qorven reads back to the same
// file, whatever the list looked like that made it.
TEST(Xdcdump, NamesReadBackToTheSameFile) {
  struct Case {
    const char* label;
    std::string list;
  };
  const std::string longLine = std::string(600, 'L') + "\n";
  const Case cases[] = {
      {"plain", "FooApi\nBarApi\n"},
      {"CRLF", "FooApi\r\nBarApi\r\n"},
      {"comments, commas, empty lines", "# head\nFoo, 1\n\n,\nBar\n#tail"},
      {"blanks and odd bytes", " Foo \n\t\xE9\xFF\n  \n"},
      {"long lines", longLine + std::string(254, 'x') + "\n" + std::string(255, 'y') + "\n"},
      {"byte-order mark", "\xEF\xBB\xBF#NotAComment\nFoo\n"},
      {"Ctrl-Z and zero bytes", std::string("Fo\0o\nBar\n\x1A"
                                            "Baz\n",
                                            15)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"-f", "-d"}) {
      SCOPED_TRACE(std::string(c.label) + " " + mode);
      test::TempDir dir;
      test::writeFile(dir.path("L"), c.list);
      ASSERT_EQ(test::runInProcess({mode, dir.path("L"), dir.path("a.xdc")}).status, 0);
      test::RunResult names = runDumpInProcess({"--names", dir.path("a.xdc")});
      ASSERT_EQ(names.status, XDCDUMP_VALID) << names.err;
      EXPECT_EQ(names.err, "");
      test::writeFile(dir.path("M"), names.out);
      ASSERT_EQ(test::runInProcess({mode, dir.path("M"), dir.path("b.xdc")}).status, 0);
      EXPECT_EQ(test::readFile(dir.path("b.xdc")), test::readFile(dir.path("a.xdc")));
    }
  }
}

// Names that no list can give, in files qorven did not write: --names fails,
// naming the entry, after the names before it.
TEST(Xdcdump, NamesThatCannotStandAsALine) {
  struct Case {
    const char* label;
    std::size_t at;  // in the funnel file, whose names FooApi and BarApi start at 128 and 135
    std::uint8_t byte;
    std::string expected;
    std::string out = "FooApi\n";  // the names before the refused one
    int entry = 2;
  };
  const Case cases[] = {
      {"first character #", 135, '#', "it begins with \"#\", which makes a comment"},
      {"comma", 137, ',', "it holds a comma"},
      {"line feed", 137, '\n', "it holds a line feed"},
      {"carriage return", 137, '\r', "it holds a carriage return, which a list drops"},
      {"Ctrl-Z", 137, 26, "it holds a Ctrl-Z, which ends a list"},
      // Nothing is listed after a refused name, not even a name that fits.
      {"the first name refused", 130, ',', "it holds a comma", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    test::Bytes bytes = test::loadLayout("funnel").bytes;
    bytes[c.at] = c.byte;
    std::string path = dir.path("f.xdc");
    test::writeFile(path, std::string(bytes.begin(), bytes.end()));
    test::RunResult run = runDumpInProcess({"--names", path});
    EXPECT_EQ(run.status, XDCDUMP_INVALID);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "xdcdump: " + path + ": API name " + std::to_string(c.entry) +
                           " cannot stand as a line of a list: " + c.expected + "\n");
  }
  // A name longer than a list's line gives.
  test::TempDir dir;
  std::string name(300, 'n');
  test::Bytes file;
  auto append = [&file](const auto& record) {
    file.insert(file.end(), record.begin(), record.end());
  };
  append(encodeFileHeader(1));
  append(
      encodeInfoBag(BAG_KIND_INFO, INFO_DESCRIPTION_FUNNELLED,
                    InfoBlock{INFO_FUNNEL_LISTED, 1, static_cast<std::uint32_t>(name.size() + 2)}));
  file.insert(file.end(), name.begin(), name.end());
  file.insert(file.end(), {0, 0});
  test::writeFile(dir.path("long.xdc"), std::string(file.begin(), file.end()));
  test::RunResult run = runDumpInProcess({"--names", dir.path("long.xdc")});
  EXPECT_EQ(run.status, XDCDUMP_INVALID);
  EXPECT_EQ(run.err, "xdcdump: " + dir.path("long.xdc") +
                         ": API name 1 cannot stand as a line of a list: it is longer than the 254 "
                         "characters a line of a list gives\n");
}

TEST(Xdcdump, OutputThatCannotBeWrittenIsAFailure) {
  if (!test::hasFullDevice()) GTEST_SKIP() << "no /dev/full";
  test::TempDir dir;
  std::string path = layoutFile(dir, "funnel");
  test::RunResult run = test::runBinary({path}, dir.root, false, XDCDUMP_BINARY);
  ASSERT_EQ(run.status, 0);
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  const char* argv[] = {"xdcdump", path.c_str(), nullptr};
  EXPECT_EQ(runXdcdump(2, argv, Console{full, err}), XDCDUMP_INVALID);
  std::rewind(err);
  char message[200] = {};
  EXPECT_NE(std::fgets(message, sizeof message, err), nullptr);
  EXPECT_STREQ(message, "xdcdump: cannot write to standard output: No space left on device\n");
  std::fclose(full);
  std::fclose(err);
}

TEST(Xdcdump, XdcdumpStopsAtTheTrailingBytesOfAStream) {
  if (!test::fileExists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  test::RunResult run = test::runDumpInProcess({"/dev/zero"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("offset 32: trailing bytes after the last bag\n"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace qorven
