/*
 * Runs the xdclint command on small lists written to a temporary directory and compares its exit
 * status and its output with text spelled out here. Tables hold most of the cases: for the
 * warnings, guttered() adds the line-number margins to the expected text and withPath() then puts
 * in the list's real path. Further tests cover the command line, the help, the name listing, the
 * warning limit and the JSON form. The last two hold the checker to the code that stores the
 * names, by comparing both on the same lists, and read one line of over three million bytes.
 */
#include "xdclint/xdclint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/file_io.h"
#include "recording_sink.h"
#include "test_support.h"
#include "xdc/api_list.h"
#include "xdclint/list_check.h"

namespace qorven {
namespace {

using namespace std::string_literals;
using test::numberedLines;
using test::runLintInProcess;

// One list, the options, and the whole of what xdclint prints on standard
// error, "@" standing for the list's path.
struct DiagnosticCase {
  // Names the case in a failure's trace; it has no part in the check.
  const char* what;
  std::string list;
  std::vector<std::string> options;
  // Written without the line-number margin, which guttered() adds, and with a line feed after its
  // last line, which guttered() relies on.
  std::string expected;
};

// Each "@" is replaced, wherever it stands, so neither an expected message nor an argument of a
// case can hold an "@" of its own. The inserted path is not scanned again.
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
  // Works line by line with a small state: a warning line sets `number` and `sourceLines`, and the
  // next two lines are then taken as the source and the caret whatever they hold. A warning at
  // "@:106:1:" so turns "Open File" into "  106 | Open File" and the caret line into one behind
  // blanks.
  std::string result;
  std::string number;
  int sourceLines = 0;
  for (std::size_t at = 0; at < text.size();) {
    // The text must end in a line feed. Without one, find() gives npos, and `end + 1` would wrap
    // to 0 and start the text over.
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // This comes before the other tests, so that a source line that looks like a warning, or is
    // made of dashes, is still taken as source.
    if (sourceLines > 0) {
      // The count is 2 at the source line, which gets the number, and 1 at the caret line, which
      // gets blanks.
      std::string gutter = sourceLines == 2 ? number : "";
      // Pads on the left to five places: "6" becomes four blanks and the 6. A longer number is
      // kept whole and moves the bar to the right.
      if (gutter.size() < 5) gutter.insert(0, 5 - gutter.size(), ' ');
      result += gutter + " | " + line + '\n';
      --sourceLines;
      continue;
    }
    // A repair line has nothing but blanks and dashes, with at least one dash, so an empty line or
    // one of blanks alone does not count. It comes after the caret line, when `sourceLines` is
    // back at 0, and gets the same blank margin of eight characters as the caret.
    if (!line.empty() && line.find_first_not_of(" -") == std::string::npos &&
        line.find('-') != std::string::npos) {
      result += "      | " + line + '\n';
      continue;
    }
    // The first colon is the one right after "@", because the path has not been put in yet. In
    // "@:6:1: warning: " the number is what stands between it and the next colon, "6".
    std::size_t spot = line.find(':');
    // A warning that is the last line, or is followed directly by another line starting with "@:",
    // has no source shown, so nothing after it gets a margin. Notes do not match either: they show
    // no source in these cases.
    if (line.find(": warning: ") != std::string::npos && spot != std::string::npos &&
        at < text.size() && text.compare(at, 2, "@:") != 0) {
      number = line.substr(spot + 1, line.find(':', spot + 1) - spot - 1);
      sourceLines = 2;
    }
    result += line + '\n';
  }
  return result;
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
    {"two lines of the same blanks", "  \n  \n", {},
     "@:1:1: warning: a line of blanks is the name \"  \" [-Wblank-name]\n"
     "\u2420\u2420\n"
     "^\n"
     "@:2:1: warning: a line of blanks is the name \"  \" [-Wblank-name]\n"
     "\u2420\u2420\n"
     "^\n"
     "@:2:1: warning: duplicate name \"  \" [-Wduplicate]\n"
     "\u2420\u2420\n"
     "^\n"
     "@:1:1: note: first listed here\n"},
    {"a suppression of a kind there is none of", "# xdclint: disable=nosuch\nOpen\n", {},
     "@:1:1: warning: suppression names no kind: \"nosuch\" [-Wunused-suppression]\n"
     "# xdclint: disable=nosuch\n"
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
    // The empty name's comma drops no text of a name.
    {"a comma first, with the dropped text's kind on", ",Reserved\n", {"-Wdropped-text"},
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
    // Each run is one place where lines would end; the count is of its bytes.
    {"runs of carriage returns as line ends", "Ab\r\rCd\r\r\rEf\n", {},
     "@:1:3: warning: carriage returns alone end lines here, but only line feeds do: 5 carriage "
     "return(s) in one line [-Wcr-line-ends]\n"
     "Ab\u240d\u240dCd\u240d\u240d\u240dEf\n"
     "  ^\n"},
    {"one run of carriage returns inside a line", "Ab\r\rCd\n", {},
     "@:1:3: warning: carriage return not before a line feed is dropped: the text around it "
     "joins [-Wstray-cr]\n"
     "Ab\u240d\u240dCd\n"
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
  // One file is written anew for every case, so a list never meets what the case before it left.
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  for (const DiagnosticCase& c : DIAGNOSTIC_CASES) {
    SCOPED_TRACE(c.what);
    test::writeFile(path, c.list);
    std::vector<std::string> args = c.options;
    // The path goes after the options, as in the usage line "xdclint [options] LIST...".
    args.push_back(path);
    test::RunResult run = runLintInProcess(args);
    EXPECT_EQ(run.status, XDCLINT_WARNED);
    // In this form the warnings belong on standard error alone; standard output stays empty even
    // when there are many.
    EXPECT_EQ(run.out, "");
    // The margins must be added before the path is put in: guttered() looks for a leading "@:" and
    // takes the line number after the first colon, which a path could upset. Comparing the whole
    // text also catches a warning too many, a wrong order or a shifted caret.
    EXPECT_EQ(run.err, withPath(guttered(c.expected), path));
  }
}

// Lists and the options with which each gives no warning, or one of the
// given kind.
struct SwitchCase {
  const char* what;
  std::string list;
  std::vector<std::string> options;
  // Without the "-W", as in "edge-blank"; the test builds the closing "[-Wedge-blank]" from it.
  const char* kind;  // of the one warning, or null for none
};

// Options are taken in order, so the later of two about one kind wins. The lines of 254 characters
// stand right at the limit: they fill a piece exactly and must give neither a long-line warning
// nor an empty name after them, whether a line feed or a carriage return and a line feed ends
// them. One character more would be reported.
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

// Here the texts of the warnings do not matter, just whether there is one and of which kind; the
// table above this one compares the full texts.
TEST(Xdclint, EachKindTurnsOnAndOff) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  for (const SwitchCase& c : SWITCH_CASES) {
    SCOPED_TRACE(c.what);
    test::writeFile(path, c.list);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    test::RunResult run = runLintInProcess(args);
    // A clean run must be silent as well as return the clean status.
    if (c.kind == nullptr) {
      EXPECT_EQ(run.status, XDCLINT_CLEAN);
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.status, XDCLINT_WARNED);
      EXPECT_NE(run.err.find("[-W"s + c.kind + "]\n"), std::string::npos) << run.err;
      // The first and the last "warning:" being at the same place means there is exactly one. The
      // check before it has already ruled out that there is none, in which case both searches
      // would give npos and agree too.
      EXPECT_EQ(run.err.find("warning:"), run.err.rfind("warning:")) << run.err;
    }
  }
}

// An unreadable list and a mistake in the arguments give the same status, XDCLINT_FAILED, and each
// is told in one line on standard error. A usage error also points to -h, which the message for an
// unreadable list does not.
TEST(Xdclint, ExitStatusAndUsageErrors) {
  test::TempDir dir;
  test::writeFile(dir.path("clean.txt"), "A\n");
  test::writeFile(dir.path("warned.txt"), "A \n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // all of it, "@" for the directory
  };
  // The "@" is the directory here, not a list, so "@/clean.txt" names a file in it and "@" alone
  // tests a directory given as a list.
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
      {{"--max-warnings=", "@/clean.txt"},
       XDCLINT_FAILED,
       "xdclint: --max-warnings needs a count, not  (xdclint -h shows the usage)\n"},
      // The largest count there is, and one past it, which would wrap round.
      {{"--max-warnings=18446744073709551615", "@/clean.txt"}, XDCLINT_CLEAN, ""},
      {{"--max-warnings=18446744073709551616", "@/clean.txt"},
       XDCLINT_FAILED,
       "xdclint: --max-warnings needs a count, not 18446744073709551616 (xdclint -h shows the "
       "usage)\n"},
      {{"--json", "--names", "@/clean.txt"},
       XDCLINT_FAILED,
       "xdclint: --json and --names exclude each other (xdclint -h shows the usage)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    // The arguments and the expected text get the same directory, so the messages can be compared
    // whole.
    for (const std::string& arg : c.args) args.push_back(withPath(arg, dir.root));
    SCOPED_TRACE(testing::PrintToString(args));
    test::RunResult run = runLintInProcess(args);
    EXPECT_EQ(run.status, c.status);
    // The full text is compared, so for the missing list followed by a clean one this also shows
    // that the clean one adds no line.
    EXPECT_EQ(run.err, withPath(c.err, dir.root));
  }
  // The status covers all the lists together: a clean list ahead of the one with a trailing blank
  // must not hide its warning.
  test::RunResult warned = runLintInProcess({dir.path("clean.txt"), dir.path("warned.txt")});
  EXPECT_EQ(warned.status, XDCLINT_WARNED);
  // "--" ends the options: a list may begin with "-".
  test::writeFile(dir.path("-W"), "A\n");
  EXPECT_EQ(runLintInProcess({"--", dir.path("-W")}).status, XDCLINT_CLEAN);
  // Named as typed, in the current directory: after "--" it is checked,
  // not taken for the option it looks like.
  test::writeFile(dir.path("-Wall"), "A \n");
  // The file lies in dir.root, so the bare name works only with that as the current directory. A
  // path from dir.path() would begin with the directory and not with a dash, and so would not put
  // "--" to the test.
  test::RunResult dashed = test::runBinary({"--", "-Wall"}, dir.root, false, XDCLINT_BINARY);
  EXPECT_EQ(dashed.status, XDCLINT_WARNED);
  // rfind() with position 0 can match nowhere but at the start, so this asks whether the output
  // begins with the name as typed, with no directory before it.
  EXPECT_EQ(dashed.err.rfind("-Wall:1:", 0), 0u) << dashed.err;
  test::RunResult version = runLintInProcess({"--version"});
  EXPECT_EQ(version.status, XDCLINT_CLEAN);
  // The macro must be a string literal, since it is joined with its neighbours when compiled.
  EXPECT_EQ(version.out, "xdclint " QORVEN_VERSION "\n");
  test::RunResult help = runLintInProcess({"-h"});
  EXPECT_EQ(help.status, XDCLINT_CLEAN);
  // The blanks matter: the 14 characters of the name are padded to 18, and three blanks follow,
  // the middle one being where a kind that is on by default has its star. The line so also shows
  // that this kind is off.
  EXPECT_NE(help.out.find("  not-identifier       a name that is not a C identifier\n"),
            std::string::npos)
      << help.out;
}

// The help, made of a head, the option table's lines, the kinds table's
// lines and a tail: every spelling of the option prints it all and nothing
// else.
TEST(Xdclint, HelpByteForByte) {
  // The head and the tail are written out, so any change to the help's wording has to be made here
  // too. The list of kinds between them is built from the table instead, and a new kind appears in
  // the expected text by itself.
  const std::string head =
      "usage: xdclint [options] LIST...\n"
      "Checks API lists by the rules qorven reads them with and reports each line\n"
      "that gives a name nobody meant, as compilers report code:\n"
      "  apis.txt:12:9: warning: trailing blank is part of the name \"OpenFile \" [-Wedge-blank]\n"
      "LIST \"-\" is standard input; \"--\" ends the options. A long option may be cut\n"
      "short where no other begins so; the value of an option that needs one follows\n"
      "its \"=\" or is the next argument.\n"
      "  -W<kind>, -Wno-<kind>  report a kind of mistake, or do not; -Wall: every kind;\n"
      "                         -w: none\n"
      "  --names                print every stored name with its line and column\n"
      "  --fix                  write each list again without its edge blanks and\n"
      "                         byte-order mark, then report what is left\n"
      "  --format=FORMAT        gcc (the default), json, sarif or github\n"
      "  --json                 the same as --format=json\n"
      "  --column-unit=UNIT     display (the default: a tab to the next multiple of 8)\n"
      "                         or byte\n"
      "  --color[=WHEN]         auto (the default: on a terminal, unless NO_COLOR is set),\n"
      "                         always or never; --color alone: always\n"
      "  --max-warnings=N       show at most N warnings of a list (default 100; 0: all)\n"
      "  --version              print the version\n"
      "  -h, --help             print this help\n"
      "Kinds (* on by default):\n";
  // Each kind's name, then a blank, then its star: the column fits the longest name
  // ("unused-suppression"), so no name runs into the star.
  std::string kinds;
  // The kinds are expected in the order of their enum values, from 0 up to the count.
  for (int i = 0; i < LINT_KIND_COUNT; ++i) {
    const LintKindInfo& info = lintKindInfo(static_cast<LintKind>(i));
    std::string name = info.name;
    // Pads to 18 characters but would also cut a longer name. A kind with a longer name therefore
    // makes this test fail until the width is changed here as well.
    name.resize(std::strlen("unused-suppression"), ' ');
    kinds += "  " + name + " " + (info.onByDefault ? "*" : " ") + " " + info.what + "\n";
  }
  const std::string tail =
      "Exit status: 0 no warning, 1 warnings, 2 a list could not be read or checked to\n"
      "its end, a usage error, or what was found could not be written.\n";
  // "--he" stands for the long options cut short: of those in the help, only --help begins so.
  for (const char* spelling : {"-h", "--help", "--he"}) {
    SCOPED_TRACE(spelling);
    test::RunResult run = runLintInProcess({spelling});
    // No list is given in these runs, which is a usage error otherwise; asking for the help comes
    // first and gives the clean status.
    EXPECT_EQ(run.status, XDCLINT_CLEAN);
    EXPECT_EQ(run.out, head + kinds + tail);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Xdclint, NamesAreShownWhereTheyStand) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, "A\n#c\n  B,x\n\n,\n" + std::string(256, 'z'));
  // This list has a mistake of each of these kinds, or text that one of them would report. They
  // are turned off so that the status can be the clean one and the run shows the names alone.
  test::RunResult run = runLintInProcess({"--names", "-Wno-edge-blank", "-Wno-empty-name",
                                          "-Wno-dropped-text", "-Wno-long-line", path});
  EXPECT_EQ(run.status, XDCLINT_CLEAN) << run.err;
  EXPECT_EQ(run.out, withPath("@:1:1: \"A\"\n@:3:1: \"  B\"\n@:5:1: \"\"\n@:6:1: \"" +
                                  std::string(254, 'z') + "\"\n@:6:255: \"zz\"\n",
                              path));
}

// Three warnings are found, one is shown and the note counts the other two. The same empty name is
// stored three times, yet the count stays at 2, so its repeats are not reported as duplicates on
// top.
TEST(Xdclint, WarningsBeyondTheLimitAreCounted) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, ",\n,\n,\n");
  test::RunResult run = runLintInProcess({"--max-warnings=1", path});
  // The limit changes what is shown, not the status.
  EXPECT_EQ(run.status, XDCLINT_WARNED);
  // The margins are written out by hand, as this text does not pass through guttered().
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
  // The missing list decides the status, 2, although the other list was read to its end and gave
  // three warnings.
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
  // Among them are a comma first in a line, a zero byte, a Ctrl-Z with text after it, carriage
  // returns before a "#", and a byte-order mark after a blank. The 508 letters are exactly two
  // pieces of 254, so the comma after them stands right at a piece boundary.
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
    test::RecordedCheck record = test::checkRecorded(dir.path("list"), defaultLintOptions());
    // A check that stopped early could still agree on the names it had reached, so reading to the
    // end is asked for separately.
    EXPECT_TRUE(record.complete);
    std::string checked;
    // Rebuilds the layout the writer gives its output: a zero byte after each name and one more
    // after the last. The names "A" and "B" become A, 0, B, 0, 0, and an empty name is a single
    // zero byte.
    for (const auto& name : record.names) checked += name.second + '\0';
    checked += '\0';

    // The list is opened a second time, since the check has read its own input to the end and
    // closed it; the writer has to start from the first byte.
    InputFile in;
    ASSERT_EQ(openInput(in, dir.path("list").c_str()), IO_OK);
    OutputFile out;
    ASSERT_EQ(openOutput(out, dir.path("payload").c_str()), IO_OK);
    ApiListTotals written;
    ASSERT_EQ(copyApiList(in, out, UINT32_MAX, &written), API_LIST_OK);
    // Closed before the file is read back, with the result checked, so that a failed write is not
    // taken for a difference in the rules.
    ASSERT_EQ(closeOutput(out), IO_OK);
    closeInput(in);
    test::Bytes payload = test::readFile(dir.path("payload"));
    // Built from iterators, so the zero bytes inside the payload do not end the string and the
    // whole length is compared.
    EXPECT_EQ(checked, std::string(payload.begin(), payload.end()));
    EXPECT_EQ(record.totals.names, written.entryCount);
  }
}

// A line of several blocks: each of its pieces is a name, the line is
// reported once, with the count, and shown only around its first cut.
TEST(Xdclint, ALineOfManyBlocksIsReadOnce) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  std::string line;
  // The loop ends once the line has passed 3 MiB (3145728 bytes), so its exact length is taken
  // from `line.size()` below. The rising number makes the text differ all along the line, and no
  // line feed is added.
  for (int i = 0; line.size() < 3 * 1024 * 1024; ++i) line += "Name" + std::to_string(i) + "_";
  test::writeFile(path, line);
  // With duplicates off, the one warning expected can be the long line's alone.
  test::RunResult run = runLintInProcess({"-Wno-duplicate", "--json", path});
  EXPECT_EQ(run.status, XDCLINT_WARNED);
  // Divides rounding up, as a last piece that is not full is a name too: with pieces of 254, a
  // line of 600 characters gives (600 + 253) / 254 = 3.
  std::uint64_t names = (line.size() + API_PIECE_CAPACITY - 1) / API_PIECE_CAPACITY;
  EXPECT_NE(run.out.find("\"message\":\"line of " + std::to_string(line.size()) +
                         " characters is over 254: it is cut here and gives " +
                         std::to_string(names) + " name(s)\""),
            std::string::npos)
      << run.out.substr(0, 400);
  // The line counts as one although nothing ends it, and one warning stands for all of its cuts.
  // On failure the output is printed just up to its first 400 characters.
  EXPECT_NE(run.out.find("\"lines\":1,\"names\":" + std::to_string(names) + ",\"warnings\":1,"),
            std::string::npos)
      << run.out.substr(0, 400);
}

}  // namespace
}  // namespace qorven
