#include "xdclint/xdclint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/file_io.h"
#include "test_support.h"
#include "xdc/api_list.h"
#include "xdclint/list_check.h"
#include "xdclint/name_set.h"
#include "xdclint/plain_line.h"

namespace qorven {
namespace {

using namespace std::string_literals;
using test::runLintInProcess;

// One list, the options, and the whole of what xdclint prints on standard
// error, "@" standing for the list's path.
struct DiagnosticCase {
  const char* what;
  std::string list;
  std::vector<std::string> options;
  std::string expected;
};

std::string withPath(const std::string& text, const std::string& path) {
  std::string result;
  for (char c : text) {
    if (c == '@') {
      result += path;
    } else {
      result += c;
    }
  }
  return result;
}

// `text` in the form of the cases below, where the source and the caret
// (and a repair's fix-it line of "-") follow a warning as they are, as gcc
// lays them out: behind the gutter of the warning's line number
// ("    6 | ") and of blanks ("      | ").
std::string guttered(const std::string& text) {
  std::string result;
  std::string number;
  int sourceLines = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (sourceLines > 0) {
      std::string gutter = sourceLines == 2 ? number : "";
      if (gutter.size() < 5) gutter.insert(0, 5 - gutter.size(), ' ');
      result += gutter + " | " + line + '\n';
      --sourceLines;
      continue;
    }
    if (!line.empty() && line.find_first_not_of(" -") == std::string::npos &&
        line.find('-') != std::string::npos) {
      result += "      | " + line + '\n';
      continue;
    }
    std::size_t spot = line.find(':');
    if (line.find(": warning: ") != std::string::npos && spot != std::string::npos &&
        at < text.size() && text.compare(at, 2, "@:") != 0) {
      number = line.substr(spot + 1, line.find(':', spot + 1) - spot - 1);
      sourceLines = 2;
    }
    result += line + '\n';
  }
  return result;
}

// "N0" to "N<count - 1>", a line each.
std::string numberedLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += 'N';
    lines += std::to_string(i);
    lines += '\n';
  }
  return lines;
}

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

// clang-format off
const DiagnosticCase DIAGNOSTIC_CASES[] = {
    {"a trailing blank", "OpenFile \n", {},
     "@:1:9: warning: trailing blank is part of the name \"OpenFile \" [-Wedge-blank]\n"
     "OpenFile\u2420\n"
     "        ^\n"
     "        -\n"},
    // A tab is shown to the next multiple of 8 cells, as the column counts it.
    {"a leading tab", "ozt_open\n\tOpenFile\n", {},
     "@:2:1: warning: leading tab is part of the name \"\\x09OpenFile\" [-Wedge-blank]\n"
     "\u2409       OpenFile\n"
     "^\n"
     "--------\n"},
    {"a line of blanks", "   \n", {},
     "@:1:1: warning: a line of blanks is the name \"   \" [-Wblank-name]\n"
     "\u2420\u2420\u2420\n"
     "^\n"},
    {"a # after blanks", "  # old entries\n", {},
     "@:1:3: warning: \"#\" starts a comment only in the first column: this line is the name "
     "\"  # old entries\" [-Windented-comment]\n"
     "\u2420\u2420# old entries\n"
     "  ^\n"},
    // A byte-order mark's repair deletes its three bytes, a cell each.
    {"a byte-order mark", "\xEF\xBB\xBF" "A\n", {},
     "@:1:1: warning: byte-order mark is part of the first name \"\\xef\\xbb\\xbf" "A\" [-Wbom]\n"
     "\\xef\\xbb\\xbf" "A\n"
     "^\n"
     "------------\n"},
    {"a byte-order mark before a #", "\xEF\xBB\xBF# c\n", {},
     "@:1:1: warning: byte-order mark is part of the first name \"\\xef\\xbb\\xbf# c\": the \"#\" "
     "after it starts no comment [-Wbom]\n"
     "\\xef\\xbb\\xbf# c\n"
     "^\n"},
    {"text after a comma", "CloseHandle, see notes\n", {"-Wdropped-text"},
     "@:1:12: warning: text after the comma is dropped: the name is \"CloseHandle\" "
     "[-Wdropped-text]\n"
     "CloseHandle, see notes\n"
     "           ^\n"},
    {"a comma first", ",Reserved\n", {},
     "@:1:1: warning: empty name is stored: the line begins with a comma [-Wempty-name]\n"
     ",Reserved\n"
     "^\n"},
    {"a zero byte inside a line", "Foo\0bar\n"s, {},
     "@:1:4: warning: zero byte ends the name \"Foo\": the rest of the line is dropped "
     "[-Wzero-byte]\n"
     "Foo\u2400bar\n"
     "   ^\n"},
    {"a Ctrl-Z with text after it", "A\nB\x1a" "C\n", {},
     "@:2:2: warning: Ctrl-Z (byte 26) ends the list: nothing after it is read [-Wctrl-z]\n"
     "B\u241aC\n"
     " ^\n"},
    {"a carriage return inside a line", "Fo\rrm\r\n", {},
     "@:1:3: warning: carriage return not before a line feed is dropped: the text around it "
     "joins [-Wstray-cr]\n"
     "Fo\u240drm\u240d\n"
     "  ^\n"},
    {"carriage returns alone as line ends", "Ab\rCd\rEf\r", {},
     "@:1:3: warning: carriage returns alone end lines here, but only line feeds do: 3 carriage "
     "return(s) in one line [-Wcr-line-ends]\n"
     "Ab\u240dCd\u240dEf\u240d\n"
     "  ^\n"},
    // The line is shown from 100 bytes before the column on, "..." saying
    // where it is cut.
    {"a line over 254 characters",
     std::string(254, 'a') + std::string(254, 'b') + std::string(92, 'c') + "\n", {},
     "@:1:255: warning: line of 600 characters is over 254: it is cut here and gives 3 name(s) "
     "[-Wlong-line]\n"
     "..." + std::string(100, 'a') + std::string(100, 'b') + "...\n" + std::string(103, ' ') +
         "^\n"},
    {"a duplicate", "Foo\nBar\n  \xC3\xA9\n\xC3\xA9\nFoo\n", {"-Wno-edge-blank"},
     "@:5:1: warning: duplicate name \"Foo\" [-Wduplicate]\n"
     "Foo\n"
     "^\n"
     "@:1:1: note: first listed here\n"},
    {"a duplicate of plain lines, far apart and after a line taken byte by byte",
     "Open File\n#c\n\n x\nqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq\n"s + numberedLines(100) + "Open File\nN7\n",
     {"-Wno-edge-blank"},
     "@:106:1: warning: duplicate name \"Open File\" [-Wduplicate]\n"
     "Open File\n"
     "^\n"
     "@:1:1: note: first listed here\n"
     "@:107:1: warning: duplicate name \"N7\" [-Wduplicate]\n"
     "N7\n"
     "^\n"
     "@:13:1: note: first listed here\n"},
    // A line that ends in a carriage return and a line feed is plain all
    // the same: the carriage return is shown, and reported nowhere.
    {"a duplicate first listed on a CR LF line", "Foo\r\nBar\r\nFoo\r\n", {},
     "@:3:1: warning: duplicate name \"Foo\" [-Wduplicate]\n"
     "Foo\u240d\n"
     "^\n"
     "@:1:1: note: first listed here\n"},
    {"CR LF lines among lines taken byte by byte", "A\r\n B\r\nC\r\nA\r\n\rC\r\nC\n", {},
     "@:2:1: warning: leading blank is part of the name \" B\" [-Wedge-blank]\n"
     "\u2420B\u240d\n"
     "^\n"
     "-\n"
     "@:4:1: warning: duplicate name \"A\" [-Wduplicate]\n"
     "A\u240d\n"
     "^\n"
     "@:1:1: note: first listed here\n"
     "@:5:1: warning: carriage return not before a line feed is dropped: the text around it "
     "joins [-Wstray-cr]\n"
     "\u240dC\u240d\n"
     "^\n"
     "@:5:2: warning: duplicate name \"C\" [-Wduplicate]\n"
     "\u240dC\u240d\n"
     " ^\n"
     "@:3:1: note: first listed here\n"
     "@:6:1: warning: duplicate name \"C\" [-Wduplicate]\n"
     "C\n"
     "^\n"
     "@:3:1: note: first listed here\n"},
    // The duplicate set keeps a first place past column 1 in a longer form.
    {"duplicates first listed past column 1",
     std::string(254, 'a') + "Foo\n\rBar\nFoo\nBar\r\n", {"-Wno-long-line", "-Wno-stray-cr"},
     "@:3:1: warning: duplicate name \"Foo\" [-Wduplicate]\n"
     "Foo\n"
     "^\n"
     "@:1:255: note: first listed here\n"
     "@:4:1: warning: duplicate name \"Bar\" [-Wduplicate]\n"
     "Bar\u240d\n"
     "^\n"
     "@:2:2: note: first listed here\n"},
    {"no C identifier among plain lines", "ok_1\nA B\nok_2\n", {"-Wnot-identifier"},
     "@:2:2: warning: name \"A B\" is not a C identifier [-Wnot-identifier]\n"
     "A B\n"
     " ^\n"},
    {"invalid UTF-8", "bad\xE9name\n", {},
     "@:1:4: warning: name \"bad\\xe9name\" is not valid UTF-8 [-Winvalid-utf8]\n"
     "bad\\xe9name\n"
     "   ^\n"},
    {"a control character", "ctl\x01x\n", {},
     "@:1:4: warning: control character in the name \"ctl\\x01x\" [-Wcontrol-char]\n"
     "ctl\u2401x\n"
     "   ^\n"},
    {"a name that is no C identifier, when asked", "ozt_open\n1st\n", {"-Wnot-identifier"},
     "@:2:1: warning: name \"1st\" is not a C identifier [-Wnot-identifier]\n"
     "1st\n"
     "^\n"},
    // Columns count characters of UTF-8: the blank is the sixth.
    {"a column after UTF-8 characters", "Gr\xC3\xBC\xC3\x9F" "e \n", {},
     "@:1:6: warning: trailing blank is part of the name \"Gr\xC3\xBC\xC3\x9F" "e \" "
     "[-Wedge-blank]\n"
     "Gr\xC3\xBC\xC3\x9F" "e\u2420\n"
     "     ^\n"
     "     -\n"},
    // Bytes that are not UTF-8 count one column each, and show as \xNN:
    // the caret stands under the blank all the same.
    {"a column after bytes that are not UTF-8", "\xE2\x82 x \n", {"-Wno-invalid-utf8"},
     "@:1:5: warning: trailing blank is part of the name \"\\xe2\\x82 x \" [-Wedge-blank]\n"
     "\\xe2\\x82 x\u2420\n"
     "          ^\n"
     "          -\n"},
    // A character cut by the piece length: its bytes end one name and begin
    // the next, and the column is the character's.
    {"a cut inside a character", std::string(253, 'a') + "\xC3\xA9\n", {"-Wno-invalid-utf8"},
     "@:1:254: warning: line of 255 characters is over 254: it is cut here and gives 2 name(s) "
     "[-Wlong-line]\n"
     "..." + std::string(99, 'a') + "\xC3\xA9\n" + std::string(102, ' ') + "^\n"},
    // A long comment line: its second piece is a name.
    {"a comment over 254 characters", "#" + std::string(299, 'c') + "\n", {},
     "@:1:255: warning: line of 300 characters is over 254: it is cut here and gives 1 name(s) "
     "[-Wlong-line]\n"
     "..." + std::string(146, 'c') + "\n" + std::string(103, ' ') + "^\n"},
    // Several in one line, in the order of their columns.
    {"several in one line", " A\x01, x \n", {"-Wdropped-text"},
     "@:1:1: warning: leading blank is part of the name \" A\\x01\" [-Wedge-blank]\n"
     "\u2420A\u2401, x\u2420\n"
     "^\n"
     "@:1:3: warning: control character in the name \" A\\x01\" [-Wcontrol-char]\n"
     "\u2420A\u2401, x\u2420\n"
     "  ^\n"
     "@:1:4: warning: text after the comma is dropped: the name is \" A\\x01\" [-Wdropped-text]\n"
     "\u2420A\u2401, x\u2420\n"
     "   ^\n"},
};
// clang-format on

TEST(Xdclint, EachKindIsReportedInCompilerForm) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  for (const DiagnosticCase& c : DIAGNOSTIC_CASES) {
    SCOPED_TRACE(c.what);
    test::writeFile(path, c.list);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    test::RunResult run = runLintInProcess(args);
    EXPECT_EQ(run.status, XDCLINT_WARNED);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, withPath(guttered(c.expected), path));
  }
}

// Lists and the options with which each gives no warning, or one of the
// given kind.
struct SwitchCase {
  const char* what;
  std::string list;
  std::vector<std::string> options;
  const char* kind;  // of the one warning, or null for none
};

const SwitchCase SWITCH_CASES[] = {
    {"a clean list", "# comment\nOpenFile\n\nCloseHandle,\nozt_read\r\n", {}, nullptr},
    {"a kind turned off", "OpenFile \n", {"-Wno-edge-blank"}, nullptr},
    {"turned off, then on again", "OpenFile \n", {"-Wno-edge-blank", "-Wedge-blank"}, "edge-blank"},
    {"no C identifier: off by default", "1st\n", {}, nullptr},
    {"-Wall turns it on", "1st\n", {"-Wall"}, "not-identifier"},
    {"a trailing Ctrl-Z is harmless", "A\n\x1a", {}, nullptr},
    {"a duplicate, turned off", "A\nA\n", {"-Wno-duplicate"}, nullptr},
    {"a name cut from a full line: no empty line after it",
     std::string(254, 'a') + "\nb\n",
     {},
     nullptr},
    {"the longest CR LF line that fills no piece, and one that fills it",
     std::string(253, 'a') + "\r\n" + std::string(254, 'b') + "\r\nc\r\n",
     {},
     nullptr},
    {"CR LF lines of C identifiers", "ok_1\r\nok_2\r\n", {"-Wall"}, nullptr},
};

TEST(Xdclint, EachKindTurnsOnAndOff) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  for (const SwitchCase& c : SWITCH_CASES) {
    SCOPED_TRACE(c.what);
    test::writeFile(path, c.list);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    test::RunResult run = runLintInProcess(args);
    if (c.kind == nullptr) {
      EXPECT_EQ(run.status, XDCLINT_CLEAN);
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.status, XDCLINT_WARNED);
      EXPECT_NE(run.err.find("[-W"s + c.kind + "]\n"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("warning:"), run.err.rfind("warning:")) << run.err;
    }
  }
}

TEST(Xdclint, ExitStatusAndUsageErrors) {
  test::TempDir dir;
  test::writeFile(dir.path("clean.txt"), "A\n");
  test::writeFile(dir.path("warned.txt"), "A \n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // all of it, "@" for the directory
  };
  const Case cases[] = {
      {{"@/clean.txt"}, XDCLINT_CLEAN, ""},
      {{"@/clean.txt", "@/clean.txt"}, XDCLINT_CLEAN, ""},
      // An unreadable list weighs more than a warning, and the others are
      // checked all the same.
      {{"@/missing.txt", "@/clean.txt"},
       XDCLINT_FAILED,
       "xdclint: @/missing.txt: No such file or directory\n"},
      {{"@"}, XDCLINT_FAILED, "xdclint: @: Is a directory\n"},
      {{},
       XDCLINT_FAILED,
       "xdclint: no LIST given, at least one is needed (xdclint -h shows the usage)\n"},
      {{"-x", "@/clean.txt"},
       XDCLINT_FAILED,
       "xdclint: unknown option -x (xdclint -h shows the usage)\n"},
      {{"-Wno-such", "@/clean.txt"},
       XDCLINT_FAILED,
       "xdclint: unknown warning -Wno-such (xdclint -h shows the usage)\n"},
      {{"--max-warnings=x", "@/clean.txt"},
       XDCLINT_FAILED,
       "xdclint: --max-warnings needs a count, not x (xdclint -h shows the usage)\n"},
      {{"--json", "--names", "@/clean.txt"},
       XDCLINT_FAILED,
       "xdclint: --json and --names exclude each other (xdclint -h shows the usage)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(withPath(arg, dir.root));
    SCOPED_TRACE(testing::PrintToString(args));
    test::RunResult run = runLintInProcess(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, withPath(c.err, dir.root));
  }
  test::RunResult warned = runLintInProcess({dir.path("clean.txt"), dir.path("warned.txt")});
  EXPECT_EQ(warned.status, XDCLINT_WARNED);
  // "--" ends the options: a list may begin with "-".
  test::writeFile(dir.path("-W"), "A\n");
  EXPECT_EQ(runLintInProcess({"--", dir.path("-W")}).status, XDCLINT_CLEAN);
  // Named as typed, in the current directory: after "--" it is checked,
  // not taken for the option it looks like.
  test::writeFile(dir.path("-Wall"), "A \n");
  test::RunResult dashed = test::runBinary({"--", "-Wall"}, dir.root, false, XDCLINT_BINARY);
  EXPECT_EQ(dashed.status, XDCLINT_WARNED);
  EXPECT_EQ(dashed.err.rfind("-Wall:1:", 0), 0u) << dashed.err;
  test::RunResult version = runLintInProcess({"--version"});
  EXPECT_EQ(version.status, XDCLINT_CLEAN);
  EXPECT_EQ(version.out, "xdclint " QORVEN_VERSION "\n");
  test::RunResult help = runLintInProcess({"-h"});
  EXPECT_EQ(help.status, XDCLINT_CLEAN);
  EXPECT_NE(help.out.find("  not-identifier     a name that is not a C identifier\n"),
            std::string::npos)
      << help.out;
}

TEST(Xdclint, NamesAreShownWhereTheyStand) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, "A\n#c\n  B,x\n\n,\n" + std::string(256, 'z'));
  test::RunResult run = runLintInProcess({"--names", "-Wno-edge-blank", "-Wno-empty-name",
                                          "-Wno-dropped-text", "-Wno-long-line", path});
  EXPECT_EQ(run.status, XDCLINT_CLEAN) << run.err;
  EXPECT_EQ(run.out, withPath("@:1:1: \"A\"\n@:3:1: \"  B\"\n@:5:1: \"\"\n@:6:1: \"" +
                                  std::string(254, 'z') + "\"\n@:6:255: \"zz\"\n",
                              path));
}

TEST(Xdclint, WarningsBeyondTheLimitAreCounted) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, ",\n,\n,\n");
  test::RunResult run = runLintInProcess({"--max-warnings=1", path});
  EXPECT_EQ(run.status, XDCLINT_WARNED);
  EXPECT_EQ(run.err, withPath("@:1:1: warning: empty name is stored: the line begins with a comma "
                              "[-Wempty-name]\n    1 | ,\n      | ^\n"
                              "@: note: 2 more warning(s) not shown (--max-warnings=0 shows them "
                              "all)\n",
                              path));
}

TEST(Xdclint, JsonDocument) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, "A\nB\xE9 \nA\n");
  test::RunResult run = runLintInProcess({"--json", path, dir.path("missing")});
  EXPECT_EQ(run.status, XDCLINT_FAILED);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            withPath("{\"lists\":[{\"file\":\"@/apis.txt\",\"diagnostics\":["
                     "{\"line\":2,\"column\":2,\"kind\":\"invalid-utf8\",\"message\":\"name "
                     "\\\"B\\\\xe9 \\\" is not valid UTF-8\",\"name\":\"B\\udce9 \","
                     "\"firstListed\":null},"
                     "{\"line\":2,\"column\":3,\"kind\":\"edge-blank\",\"message\":\"trailing "
                     "blank is part of the name \\\"B\\\\xe9 \\\"\",\"name\":\"B\\udce9 \","
                     "\"firstListed\":null},"
                     "{\"line\":3,\"column\":1,\"kind\":\"duplicate\",\"message\":\"duplicate "
                     "name \\\"A\\\"\",\"name\":\"A\",\"firstListed\":{\"line\":1,\"column\":1}}],"
                     "\"error\":null,\"lines\":3,\"names\":3,\"warnings\":3,\"shown\":3,"
                     "\"duplicateCheckStoppedAt\":null,\"readToEnd\":true},"
                     "{\"file\":\"@/missing\",\"diagnostics\":[],\"error\":\"No such file or "
                     "directory\",\"lines\":0,\"names\":0,\"warnings\":0,\"shown\":0,"
                     "\"duplicateCheckStoppedAt\":null,\"readToEnd\":false}],\"warnings\":3,"
                     "\"status\":2}\n",
                     dir.root));
}

// The names the check calls stored, against those the writer's copy
// stores, for lists where the rules are easy to get wrong; fuzz/xdclint
// holds the two equal for any input.
TEST(Xdclint, StoredNamesAreTheWritersNames) {
  const std::string lists[] = {
      "A\r\n#c\n\n,x\n\0y\nB"s,
      std::string(254, 'a') + "#\n" + std::string(508, 'b') + ",\n",
      "x\x1a"
      "y\n"s,
      "\r\r\n\r#A\n \xEF\xBB\xBF\n"s,
  };
  test::TempDir dir;
  for (const std::string& list : lists) {
    SCOPED_TRACE(testing::PrintToString(list));
    test::writeFile(dir.path("list"), list);
    std::vector<std::string> names;
    LintSink sink;
    sink.context = &names;
    sink.storedName = [](void* context, LintSpot, const std::uint8_t* name, std::size_t length) {
      static_cast<std::vector<std::string>*>(context)->emplace_back(
          reinterpret_cast<const char*>(name), length);
    };
    InputFile in;
    ASSERT_EQ(openInput(in, dir.path("list").c_str()), IO_OK);
    LintTotals totals;
    ASSERT_EQ(checkApiList(in, defaultLintOptions(), sink, &totals), LINT_OK);
    closeInput(in);
    std::string checked;
    for (const std::string& name : names) checked += name + '\0';
    checked += '\0';

    ASSERT_EQ(openInput(in, dir.path("list").c_str()), IO_OK);
    OutputFile out;
    ASSERT_EQ(openOutput(out, dir.path("payload").c_str()), IO_OK);
    ApiListTotals written;
    ASSERT_EQ(copyApiList(in, out, UINT32_MAX, &written), API_LIST_OK);
    ASSERT_EQ(closeOutput(out), IO_OK);
    closeInput(in);
    test::Bytes payload = test::readFile(dir.path("payload"));
    EXPECT_EQ(checked, std::string(payload.begin(), payload.end()));
    EXPECT_EQ(totals.names, written.entryCount);
  }
}

// A line of several blocks: each of its pieces is a name, the line is
// reported once, with the count, and shown only around its first cut.
TEST(Xdclint, ALineOfManyBlocksIsReadOnce) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  std::string line;
  for (int i = 0; line.size() < 3 * 1024 * 1024; ++i) line += "Name" + std::to_string(i) + "_";
  test::writeFile(path, line);
  test::RunResult run = runLintInProcess({"-Wno-duplicate", "--json", path});
  EXPECT_EQ(run.status, XDCLINT_WARNED);
  std::uint64_t names = (line.size() + API_PIECE_CAPACITY - 1) / API_PIECE_CAPACITY;
  EXPECT_NE(run.out.find("\"message\":\"line of " + std::to_string(line.size()) +
                         " characters is over 254: it is cut here and gives " +
                         std::to_string(names) + " name(s)\""),
            std::string::npos)
      << run.out.substr(0, 400);
  EXPECT_NE(run.out.find("\"lines\":1,\"names\":" + std::to_string(names) + ",\"warnings\":1,"),
            std::string::npos)
      << run.out.substr(0, 400);
}

// plainLineLength promises what takeListByte does with each byte of the
// line it takes whole; from every byte of these lists on, a line it takes
// must do exactly that, and a line of plain bytes short enough for its
// piece, ended by a line feed or by a carriage return and a line feed, must
// be taken.
TEST(Xdclint, PlainLinesAreTakenAsTheRulesTakeEachByte) {
  const std::string lists[] = {
      "OpenFile\n#comment\n\n  x \nA,b\nt\tab\nc\rr\nz\x1a\n\x7f\n\xC3\xA9\n\0\n"s,
      std::string(253, 'a') + "\n" + std::string(254, 'b') + "\n" + std::string(255, 'c') + "\n",
      "# " + std::string(260, '#') + "\nno line feed",
      "Open\r\n#c\r\n\r\nx\r\r\n\r\r\n\rx\r\nA,b\r\nz\x1a\r\n,\r\nend\r"s,
      "Sixteen_bytes_16\nSixteen_bytes_16\r\nfifteen_bytes15\r\nseven_7\nnine_9999\r\n",
      std::string(253, 'a') + "\r\n" + std::string(254, 'b') + "\r\n" + std::string(252, 'c') +
          "\r\r\n",
  };
  for (const std::string& list : lists) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.data());
    for (std::size_t at = 0; at < list.size(); ++at) {
      SCOPED_TRACE(at);
      std::size_t count = list.size() - at;
      std::size_t length = plainLineLength(bytes + at, count);
      // The same line, hashed on the way as the duplicate set hashes it.
      std::uint64_t hash = 0;
      EXPECT_EQ(plainLineHashed(bytes + at, count, &hash), length);
      if (length != NOT_A_PLAIN_LINE) {
        EXPECT_EQ(hash, nameSetHash(bytes + at, length));
      }
      std::size_t feed = list.find('\n', at);
      // The line's characters before its line end, one carriage return
      // before the line feed being part of the end.
      std::size_t chars = feed == std::string::npos ? 0 : feed - at;
      if (chars > 0 && bytes[feed - 1] == '\r') --chars;
      bool plainBytes = feed != std::string::npos && chars < API_PIECE_CAPACITY;
      for (std::size_t i = at; plainBytes && i < at + chars; ++i) {
        plainBytes = bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != ',';
      }
      if (!plainBytes) {
        EXPECT_EQ(length, NOT_A_PLAIN_LINE);
        continue;
      }
      ASSERT_EQ(length, chars);
      std::size_t ending = plainLineEndLength(bytes + at, length);
      ASSERT_EQ(at + length + ending, feed + 1);
      ApiListRules rules;
      bool named = length != 0 && bytes[at] != '#';
      bool pieceStarted = false;
      for (std::size_t i = 0; i < length + ending; ++i) {
        // A carriage return before the line feed does nothing but drop out.
        unsigned expected = LIST_BYTE_DROPPED;
        if (bytes[at + i] != '\r') {
          expected = i >= length ? (named ? LIST_NAME_ENDS : 0u) : (named ? LIST_NAME_BYTE : 0u);
          if (!pieceStarted) {
            expected |= named ? LIST_PIECE_STARTS | LIST_NAME_STARTS : LIST_PIECE_STARTS;
          }
          pieceStarted = true;
        }
        EXPECT_EQ(takeListByte(rules, bytes[at + i]), expected) << i;
      }
      EXPECT_TRUE(rules.pieceStartsNext);
      EXPECT_FALSE(rules.inName);
      EXPECT_FALSE(rules.ended);
    }
  }
}

// printableRun finds the first byte that is not plain in a word at once:
// every byte value at every place of two words, and of a short tail.
TEST(Xdclint, PrintableRunStopsAtTheFirstByteThatIsNotPlain) {
  for (std::size_t count : {std::size_t{16}, std::size_t{5}}) {
    for (std::size_t place = 0; place < count; ++place) {
      for (unsigned value = 0; value < 256; ++value) {
        std::uint8_t bytes[16];
        std::memset(bytes, 'a', sizeof bytes);
        bytes[place] = static_cast<std::uint8_t>(value);
        bool plain = value >= 0x20 && value < 0x7F && value != ',';
        ASSERT_EQ(printableRun(bytes, count), plain ? count : place) << place << " " << value;
      }
    }
  }
}

// The duplicate set grows several times over these names; each repeat must
// still be found, with the line where it was first listed.
TEST(Xdclint, DuplicatesAreFoundAfterTheSetGrows) {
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
TEST(Xdclint, DuplicatesFirstListedPastColumnOneAreFoundAfterTheSetGrows) {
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
