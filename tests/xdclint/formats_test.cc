// xdclint's output as its readers take it: columns in either unit, gcc's
// gutter and colours, the JSON, SARIF and GitHub forms, one name for
// standard input, and the exit status of every way a run ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"
#include "xdclint/lint_report.h"
#include "xdclint/lint_text.h"
#include "xdclint/xdclint.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qorven {
namespace {

using test::runLintInProcess;

// Whether `text` holds `part`, with the text shown when it does not.
testing::AssertionResult holds(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no " << testing::PrintToString(part) << " in\n" << text;
}

// What a stream written by the test holds.
std::string streamText(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char block[4096];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, stream)) != 0) text.append(block, got);
  return text;
}

#ifndef _WIN32
// xdclint's run with its standard output and standard error given.
int runOnStreams(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::vector<const char*> argv{"xdclint"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return runXdclint(static_cast<int>(argv.size() - 1), argv.data(), Console{out, err});
}

#endif

// A tab before a blank, two-byte and wide characters before one: the
// columns of gcc's display unit and of bytes part here.
constexpr const char* COLUMN_LIST = "\tTab \n\xC3\xA9t\xC3\xA9 \n\xE6\x97\xA5\xE6\x9C\xAC \n";

TEST(XdclintFormats, ColumnsCountAsTheUnitSays) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, COLUMN_LIST);
  struct Case {
    std::vector<std::string> options;
    bool onOutput;  // what is looked for is on standard output
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {{}, false, {"@:1:1: warning: leading tab", "@:1:12: warning: trailing", "@:2:4:", "@:3:5:"}},
      {{"--column-unit=display"}, false, {"@:1:12:", "@:2:4:", "@:3:5:"}},
      {{"--column-unit=byte"}, false, {"@:1:1:", "@:1:5:", "@:2:6:", "@:3:7:"}},
      {{"--json"}, true, {"\"line\":1,\"column\":12,", "\"line\":3,\"column\":5,"}},
      {{"--json", "--column-unit=byte"},
       true,
       {"\"line\":1,\"column\":5,", "\"line\":3,\"column\":7,"}},
      {{"--format=github"}, true, {"line=1,col=12,", "line=2,col=4,"}},
      {{"--format=github", "--column-unit=byte"}, true, {"line=1,col=5,", "line=2,col=6,"}},
      // SARIF counts code points, whatever the unit.
      {{"--format=sarif"},
       true,
       {"\"startLine\":1,\"startColumn\":5,", "\"startLine\":3,\"startColumn\":3,"}},
      {{"--format=sarif", "--column-unit=byte"}, true, {"\"startLine\":2,\"startColumn\":4,"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(path);
    SCOPED_TRACE(testing::PrintToString(args));
    test::RunResult run = runLintInProcess(args);
    EXPECT_EQ(run.status, XDCLINT_WARNED);
    for (const std::string& part : c.parts) {
      std::string wanted = part;
      if (wanted.compare(0, 2, "@:") == 0) wanted = path + wanted.substr(1);
      EXPECT_TRUE(holds(c.onOutput ? run.out : run.err, wanted));
    }
  }
  // --names counts in the unit too: the second piece of a cut line.
  test::writeFile(path, std::string(254, 'a') + "b\n");
  test::RunResult names =
      runLintInProcess({"--names", "-Wno-long-line", "--column-unit=byte", path});
  EXPECT_TRUE(holds(names.out, path + ":1:255: \"b\"\n"));
}

// The gutter is at least five wide, as wide as the line number beyond that,
// and the caret line has blanks where the number stands.
TEST(XdclintFormats, TheGutterIsAsWideAsTheLineNumber) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, std::string(99999, '\n') + "A \n" + "B\n" + std::string(1, ' ') + "\n");
  test::RunResult run = runLintInProcess({path});
  EXPECT_EQ(run.status, XDCLINT_WARNED);
  EXPECT_EQ(run.err, path +
                         ":100000:2: warning: trailing blank is part of the name \"A \" "
                         "[-Wedge-blank]\n"
                         "100000 | A\u2420\n"
                         "       |  ^\n"
                         "       |  -\n" +
                         path +
                         ":100002:1: warning: a line of blanks is the name \" \" "
                         "[-Wblank-name]\n"
                         "100002 | \u2420\n"
                         "       | ^\n");
  // A list line that reads as a diagnostic stays behind the gutter.
  test::writeFile(path, "x.c:3:1: error: boom \n");
  EXPECT_TRUE(holds(runLintInProcess({path}).err, "\n    1 | x.c:3:1: error: boom\u2420\n"));
}

// A long line is shown from 100 bytes before the column, moved back to the
// start of the character that cut falls in: here the last byte of a 4-byte
// one, which is shown whole, not as bytes that are no UTF-8.
TEST(XdclintFormats, AShownPartStartsAtACharactersFirstByte) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  std::string face = "\xF0\x9F\x98\x80";  // U+1F600, two cells
  std::string faces;
  for (int i = 0; i < 30; ++i) faces += face;
  // The trailing blank at byte 123 of the line: 100 before it is byte 23,
  // the fourth byte of the sixth face.
  test::writeFile(path, faces + "abc \n");
  test::RunResult run = runLintInProcess({path});
  EXPECT_EQ(run.status, XDCLINT_WARNED);
  std::string shown;
  for (int i = 0; i < 25; ++i) shown += face;
  EXPECT_TRUE(holds(run.err, "    1 | ..." + shown +
                                 "abc\u2420\n"
                                 "      | " +
                                 std::string(3 + 50 + 3, ' ') + "^\n"));
}

TEST(XdclintFormats, GitHubCommandsEscapeAsTheRunnerReadsThem) {
  test::TempDir dir;
  std::string path = dir.path("a,b:c%.txt");
  test::writeFile(path, "100% \nA\nA\n");
  test::RunResult run = runLintInProcess({"--format=github", path, dir.path("missing")});
  EXPECT_EQ(run.status, XDCLINT_FAILED);
  EXPECT_EQ(run.err, "");
  // The directory as a property too: a Windows drive's colon is escaped.
  std::string root;
  for (char c : dir.root) root += c == ':' ? std::string("%3A") : std::string(1, c);
  std::string file = root + "/a%2Cb%3Ac%25.txt";
  EXPECT_EQ(run.out,
            "::warning file=" + file +
                ",line=1,col=5,title=xdclint -Wedge-blank::trailing blank is part of the name "
                "\"100%25 \"\n"
                "::warning file=" +
                file +
                ",line=3,col=1,title=xdclint -Wduplicate::duplicate name \"A\" (first listed on "
                "line 2)\n"
                "::error file=" +
                root + "/missing,title=xdclint::No such file or directory\n");
}

// A duplicate's note names its first line, the first line of the list too.
TEST(XdclintFormats, GitHubDuplicatesNameTheirFirstLine) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, "Open\nOpen\n");
  test::RunResult run = runLintInProcess({"--format=github", "--column-unit=byte", path});
  EXPECT_EQ(run.status, XDCLINT_WARNED);
  std::string file;
  for (char c : path) file += c == ':' ? std::string("%3A") : std::string(1, c);
  EXPECT_EQ(run.out, "::warning file=" + file +
                         ",line=2,col=1,title=xdclint -Wduplicate::duplicate name \"Open\" (first "
                         "listed on line 1)\n");
}

// A relative path's URI keeps every byte a URI leaves as it is unencoded.
TEST(XdclintFormats, SarifUrisKeepTheUnreservedBytes) {
  test::TempDir dir;
  const std::string name = "a~b-c_d.e";
  test::writeFile(dir.path(name), "A\n");
  test::RunResult run = test::runBinary({"--format=sarif", name}, dir.root, false, XDCLINT_BINARY);
  EXPECT_EQ(run.status, XDCLINT_CLEAN) << run.err;
  EXPECT_TRUE(holds(run.out, "\"artifacts\":[{\"location\":{\"uri\":\"a~b-c_d.e\"}}]")) << run.out;
}

TEST(XdclintFormats, SarifLocatesEachResultInItsList) {
  test::TempDir dir;
  std::string path = dir.path("my list:1.txt");
  test::writeFile(path, "A\nB\n,x\nA\n");
  test::RunResult run = runLintInProcess({"--format=sarif", "-Wall", dir.path("clean"), path});
  EXPECT_EQ(run.status, XDCLINT_FAILED);  // "clean" is missing
  const std::string& log = run.out;
  std::string head = "{\"$schema\":\"https://docs.oasis-open.org/sarif/sarif/v2.1.0/";
  EXPECT_EQ(log.compare(0, head.size(), head), 0) << log;
  EXPECT_EQ(log.back(), '\n');
  // An absolute path as a file URI; a Windows one from its drive.
  std::string base = dir.root[0] == '/' ? "file://" + dir.root : "file:///" + dir.root;
  std::string uri = "\"uri\":\"" + base + "/my%20list%3A1.txt\"";
  // The rule's index is the kind's place among the rules.
  EXPECT_TRUE(holds(log,
                    "{\"ruleId\":\"empty-name\",\"ruleIndex\":5,\"level\":\"warning\","
                    "\"message\":{\"text\":\"empty name is stored: the line begins with a "
                    "comma\"},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{" +
                        uri +
                        ",\"index\":1},\"region\":{\"startLine\":3,\"startColumn\":1,"
                        "\"snippet\":{\"text\":\",x\"}}}}]}"));
  EXPECT_TRUE(holds(log, "\"ruleId\":\"duplicate\",\"ruleIndex\":11,"));
  EXPECT_TRUE(holds(log, "\"relatedLocations\":[{\"physicalLocation\":{\"artifactLocation\":{" +
                             uri +
                             ",\"index\":1},\"region\":{\"startLine\":1}},\"id\":1,"
                             "\"message\":{\"text\":\"first listed here\"}}]"));
  EXPECT_TRUE(holds(log, "\"artifacts\":[{\"location\":{\"uri\":\"" + base +
                             "/clean\"}},{\"location\":{" + uri + "}}]"));
  EXPECT_TRUE(holds(log,
                    "\"invocations\":[{\"executionSuccessful\":false,\"exitCode\":2,"
                    "\"toolExecutionNotifications\":[{\"level\":\"error\",\"message\":{"
                    "\"text\":\"No such file or directory\"}"));
  EXPECT_TRUE(holds(log, "{\"id\":\"not-identifier\",\"shortDescription\":{\"text\":"));
}

// An edge blank's or a byte-order mark's one repair, where the walk gives
// it: in the gcc form a fix-it line of "-" under each cell of the bytes to
// delete, below the caret; in SARIF a fix deleting their region.
TEST(XdclintFormats, RepairsAreFixItLinesAndSarifFixes) {
  struct Case {
    const char* what;
    std::string line;
    std::size_t caret;
    std::size_t repair;
    bool ascii;
    LintKind kind;
    std::string fixIt;    // the gcc form's last line, or "" for none
    std::string deleted;  // SARIF's deletedRegion's columns, or "" for no fix
  };
  const Case cases[] = {
      {"trailing blanks", "Open  ", 4, 2, false, LINT_EDGE_BLANK, "      |     --\n",
       "\"startColumn\":5,\"endColumn\":7"},
      {"a leading tab takes its cells", "\tB", 0, 1, false, LINT_EDGE_BLANK, "      | --------\n",
       "\"startColumn\":1,\"endColumn\":2"},
      {"a byte-order mark, shown as its bytes",
       "\xEF\xBB\xBF"
       "A",
       0, 3, false, LINT_BOM, "      | ------------\n", "\"startColumn\":1,\"endColumn\":2"},
      {"an edge blank's ASCII stand-in", "A ", 1, 1, true, LINT_EDGE_BLANK, "      |  ----\n",
       "\"startColumn\":2,\"endColumn\":3"},
      {"no repair", "A ", 1, 0, false, LINT_EDGE_BLANK, "", ""},
      {"a repair past the bytes kept", "A ", 1, 2, false, LINT_EDGE_BLANK, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LintDiagnostic d{};
    d.kind = c.kind;
    d.at = LintSpot{1, c.caret + 1, c.caret + 1, c.caret + 1};
    d.message = "m";
    d.sourceBytes = reinterpret_cast<const std::uint8_t*>(c.line.data());
    d.sourceCount = c.line.size();
    d.sourceCaret = c.caret;
    d.sourceAsciiPictures = c.ascii;
    d.repairBytes = c.repair;
    LintShownPart part{d.sourceBytes, d.sourceCount, d.sourceCaret, false, false, c.ascii};
    char source[lintShownCapacity(16)];
    showLintPart(part, source, &d.caretCells);
    d.source = source;
    for (const ReportFormat* format : {&LINT_GCC_FORMAT, &LINT_SARIF_FORMAT}) {
      std::FILE* out = std::tmpfile();
      Console console{out, out};
      ReportRun run;
      run.console = &console;
      run.lists = 1;
      run.path = "apis.txt";
      ASSERT_TRUE(format->begin(run));
      format->diagnostic(&run, d);
      ListOutcome outcome;
      outcome.path = run.path;
      format->listEnd(run, outcome);
      run.listIndex = 1;
      format->end(run, 1);
      std::string text = streamText(out);
      std::fclose(out);
      if (format == &LINT_GCC_FORMAT) {
        std::string caret = "      | " + std::string(d.caretCells, ' ') + "^\n";
        EXPECT_EQ(text.substr(text.find("\n") + 1),
                  "    1 | " + std::string(source) + "\n" + caret + c.fixIt);
      } else if (c.deleted.empty()) {
        EXPECT_FALSE(holds(text, "\"fixes\""));
      } else {
        EXPECT_TRUE(holds(
            text, std::string(",\"fixes\":[{\"description\":{\"text\":\"") +
                      (c.kind == LINT_BOM ? "delete the byte-order mark" : "delete the blanks") +
                      "\"},\"artifactChanges\":[{\"artifactLocation\":{\"uri\":"
                      "\"apis.txt\",\"index\":0},\"replacements\":[{"
                      "\"deletedRegion\":{\"startLine\":1," +
                      c.deleted + "}}]}]}]}"));
      }
    }
  }
}

// A result's snippet is its region's own text, the list's bytes from the
// column to the line's end (no pictures, no spread tabs, no CR of a CR LF);
// where the region starts inside the line, the line is its contextRegion;
// where the line is cut after the column, both end where the kept bytes do.
TEST(XdclintFormats, SarifSnippetsAreTheListsOwnBytes) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, "\tTabbed \nab  \r\nb\xE9 \n" + std::string(150, 'x') + "\x01" +
                            std::string(150, 'y') + "\n");
  test::RunResult run = runLintInProcess({"--format=sarif", path});
  EXPECT_EQ(run.status, XDCLINT_WARNED);
  std::string xs(100, 'x');
  std::string ys(99, 'y');
  const std::string regions[] = {
      // The leading tab: the region is the whole line, no context.
      "\"region\":{\"startLine\":1,\"startColumn\":1,\"snippet\":{\"text\":\"\\u0009Tabbed \"}}}",
      "\"region\":{\"startLine\":1,\"startColumn\":8,\"snippet\":{\"text\":\" \"}},"
      "\"contextRegion\":{\"startLine\":1,\"startColumn\":1,\"snippet\":{\"text\":"
      "\"\\u0009Tabbed \"}}}",
      "\"region\":{\"startLine\":2,\"startColumn\":3,\"snippet\":{\"text\":\"  \"}},"
      "\"contextRegion\":{\"startLine\":2,\"startColumn\":1,\"snippet\":{\"text\":\"ab  \"}}}",
      "\"region\":{\"startLine\":3,\"startColumn\":3,\"snippet\":{\"text\":\" \"}},"
      "\"contextRegion\":{\"startLine\":3,\"startColumn\":1,\"snippet\":{\"text\":"
      "\"b\\udce9 \"}}}",
      // 100 bytes kept on each side of the control byte.
      "\"region\":{\"startLine\":4,\"startColumn\":151,\"endColumn\":251,\"snippet\":{\"text\":"
      "\"\\u0001" +
          ys +
          "\"}},\"contextRegion\":{\"startLine\":4,\"startColumn\":51,"
          "\"endColumn\":251,\"snippet\":{\"text\":\"" +
          xs + "\\u0001" + ys + "\"}}}",
  };
  for (const std::string& region : regions) EXPECT_TRUE(holds(run.out, region));
  EXPECT_FALSE(holds(run.out, "\u2409"));
  EXPECT_FALSE(holds(run.out, "\u2420"));
}

// The invocation as SARIF's consumers take it: a run that only warned ran
// well (executionSuccessful is about the tool, not the findings); a list
// that could not be read is not, and its notification names its own
// artifact, the second list's index 1.
TEST(XdclintFormats, SarifInvocationSaysHowTheRunWent) {
  test::TempDir dir;
  std::string warned = dir.path("warned.txt");
  std::string clean = dir.path("clean.txt");
  test::writeFile(warned, "A \n");
  test::writeFile(clean, "A\n");
  struct Case {
    std::vector<std::string> lists;
    std::string invocation;
  };
  const Case cases[] = {
      {{clean}, "{\"executionSuccessful\":true,\"exitCode\":0,\"toolExecutionNotifications\":[]}"},
      {{warned, clean},
       "{\"executionSuccessful\":true,\"exitCode\":1,\"toolExecutionNotifications\":[]}"},
      {{warned, dir.path("missing")},
       "{\"executionSuccessful\":false,\"exitCode\":2,\"toolExecutionNotifications\":[{\"level\":"
       "\"error\",\"message\":{\"text\":\"No such file or directory\"},\"locations\":[{"
       "\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"@/missing\",\"index\":1}}}]}]}"},
  };
  std::string base = dir.root[0] == '/' ? "file://" + dir.root : "file:///" + dir.root;
  for (const Case& c : cases) {
    std::vector<std::string> args{"--format=sarif"};
    args.insert(args.end(), c.lists.begin(), c.lists.end());
    SCOPED_TRACE(testing::PrintToString(args));
    test::RunResult run = runLintInProcess(args);
    std::string wanted = c.invocation;
    std::size_t at = wanted.find('@');
    if (at != std::string::npos) wanted.replace(at, 1, base);
    EXPECT_TRUE(holds(run.out, "\"invocations\":[" + wanted + "]}]}\n"));
  }
}

// Each rule's default configuration is its kind's: the kinds that are off
// unless asked for are not enabled by default.
TEST(XdclintFormats, SarifRulesAreEnabledAsTheirKindsAre) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, "A\n");
  std::string log = runLintInProcess({"--format=sarif", path}).out;
  for (int i = 0; i < LINT_KIND_COUNT; ++i) {
    const LintKindInfo& info = lintKindInfo(static_cast<LintKind>(i));
    std::size_t rule = log.find(std::string("{\"id\":\"") + info.name + "\",");
    ASSERT_NE(rule, std::string::npos) << info.name;
    std::size_t end = log.find("}}", log.find("\"defaultConfiguration\"", rule));
    std::string wanted = std::string("\"enabled\":") + (info.onByDefault ? "true" : "false");
    EXPECT_EQ(log.substr(end - wanted.size(), wanted.size()), wanted) << info.name;
  }
}

// Each name in one form: valid UTF-8 as itself, any other byte as \udcXX in
// JSON, and as \xNN in the message.
TEST(XdclintFormats, NamesKeepTheirBytes) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, "\xC3\xA9t\xC3\xA9 \nb\xE9\n");
  test::RunResult json = runLintInProcess({"--json", path});
  EXPECT_TRUE(holds(json.out,
                    "\"message\":\"trailing blank is part of the name \\\"\xC3\xA9t\xC3\xA9 "
                    "\\\"\",\"name\":\"\xC3\xA9t\xC3\xA9 \","));
  EXPECT_TRUE(holds(json.out,
                    "\"message\":\"name \\\"b\\\\xe9\\\" is not valid UTF-8\","
                    "\"name\":\"b\\udce9\""));
  test::RunResult text = runLintInProcess({path});
  EXPECT_TRUE(holds(text.err,
                    "the name \"\xC3\xA9t\xC3\xA9 \" [-Wedge-blank]\n    1 | "
                    "\xC3\xA9t\xC3\xA9\u2420\n"));
}

#ifndef _WIN32
// A file name in JSON by the same rule. (On Windows a path is UTF-16 made
// UTF-8, which the tests of the platform's text show.)
TEST(XdclintFormats, FileNamesKeepTheirBytes) {
  test::TempDir dir;
  std::string utf8 = dir.path("\xC3\xA9t\xC3\xA9.txt");
  std::string odd = dir.path("b\xE9.txt");
  test::writeFile(utf8, "A\n");
  test::writeFile(odd, "A\n");
  test::RunResult json = runLintInProcess({"--json", utf8, odd});
  EXPECT_EQ(json.status, XDCLINT_CLEAN);
  EXPECT_TRUE(holds(json.out, "{\"file\":\"" + utf8 + "\","));
  EXPECT_TRUE(holds(json.out, "{\"file\":\"" + dir.root + "/b\\udce9.txt\","));
}
#endif

// What one format writes of a list called `path` with one diagnostic whose
// message is `message`: begin to end, standard output and error together.
std::string reportOf(const ReportFormat& format, const char* path, const char* message) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Console console{out, err};
  ReportRun run;
  run.console = &console;
  run.lists = 1;
  run.path = path;
  EXPECT_TRUE(format.begin(run));
  format.listBegin(run);
  LintDiagnostic d{};
  d.kind = LINT_EDGE_BLANK;
  d.at = LintSpot{1, 2, 2, 2};
  d.message = message;
  d.source = "";
  format.diagnostic(&run, d);
  ListOutcome outcome;
  outcome.path = path;
  outcome.totals.lines = 1;
  outcome.totals.warnings = 1;
  outcome.totals.shown = 1;
  format.listEnd(run, outcome);
  run.listIndex = 1;
  run.warnings = 1;
  format.end(run, 1);
  std::string text = streamText(out) + streamText(err);
  std::fclose(out);
  std::fclose(err);
  return text;
}

// The first control character in `text` that a line end does not explain
// (lintTextUnit's: C0 but LF, DEL, a C1 control, a byte that is not UTF-8),
// as its offset, or npos.
std::size_t firstControl(const std::string& text) {
  auto bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    LintTextUnit unit = lintTextUnit(bytes + i, text.size() - i);
    if (unit.control && bytes[i] != '\n') return i;
    i += unit.length;
  }
  return std::string::npos;
}

// A hostile byte in a file name and in a message, in every format: each
// comes out as that format's readers take it, and no form lets a control
// byte through (a raw ESC or BEL reaches the terminal or log that shows it;
// a raw CR or LF breaks the line a problem matcher reads).
TEST(XdclintFormats, ControlBytesOfNamesAndMessagesAreEscapedInEveryForm) {
  struct Form {
    const ReportFormat* format;
    std::size_t lines;  // the line ends of the whole report
  };
  const Form forms[] = {{&LINT_GCC_FORMAT, 1},
                        {&LINT_GITHUB_FORMAT, 1},
                        {&LINT_JSON_FORMAT, 1},
                        {&LINT_SARIF_FORMAT, 1}};
  struct Case {
    const char* what;
    std::string bytes;
    // As the forms write it: gcc (name and message), github's property,
    // github's message, JSON (name and message), SARIF's URI and message.
    std::string gcc, githubProperty, githubMessage, json, sarifUri, sarifMessage;
  };
  const Case cases[] = {
      {"ESC", "\x1b", "\\x1b", "\\x1b", "\\x1b", "\\u001b", "%1B", "\\u001b"},
      {"BEL", "\x07", "\\x07", "\\x07", "\\x07", "\\u0007", "%07", "\\u0007"},
      {"DEL", "\x7f", "\\x7f", "\\x7f", "\\x7f", "\\u007f", "%7F", "\\u007f"},
      {"CR", "\r", "\\x0d", "%0D", "%0D", "\\u000d", "%0D", "\\u000d"},
      {"LF", "\n", "\\x0a", "%0A", "%0A", "\\u000a", "%0A", "\\u000a"},
      {"a colon", ":", ":", "%3A", ":", ":", "%3A", ":"},
      {"a comma", ",", ",", "%2C", ",", ",", "%2C", ","},
      {"a percent sign", "%", "%", "%25", "%25", "%", "%25", "%"},
      {"a byte that is not UTF-8", "\xe9", "\\xe9", "\\xe9", "\\xe9", "\\udce9", "%E9", "\\udce9"},
      {"a cut sequence", "\xe6\x97", "\\xe6\\x97", "\\xe6\\x97", "\\xe6\\x97", "\\udce6\\udc97",
       "%E6%97", "\\udce6\\udc97"},
      {"U+009F, a C1 control", "\xc2\x9f", "\\xc2\\x9f", "\\xc2\\x9f", "\\xc2\\x9f", "\\u009f",
       "%C2%9F", "\\u009f"},
      {"U+00A0 is no control", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0", "%C2%A0",
       "\xc2\xa0"},
      {"a tab", "\t", "\\x09", "\\x09", "\\x09", "\\u0009", "%09", "\\u0009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = "a" + c.bytes + "b.txt";
    std::string message = "m" + c.bytes + "m";
    for (const Form& form : forms) {
      SCOPED_TRACE(form.format->name);
      std::string report = reportOf(*form.format, path.c_str(), message.c_str());
      std::string name, text;
      if (form.format == &LINT_GCC_FORMAT) {
        name = "a" + c.gcc + "b.txt:1:2: ";
        text = " m" + c.gcc + "m [";
      } else if (form.format == &LINT_GITHUB_FORMAT) {
        name = "file=a" + c.githubProperty + "b.txt,";
        text = "::m" + c.githubMessage + "m\n";
      } else if (form.format == &LINT_JSON_FORMAT) {
        name = "\"file\":\"a" + c.json + "b.txt\"";
        text = "\"message\":\"m" + c.json + "m\"";
      } else {
        name = "\"uri\":\"a" + c.sarifUri + "b.txt\"";
        text = "\"message\":{\"text\":\"m" + c.sarifMessage + "m\"}";
      }
#ifdef _WIN32
      // There "a:" begins a path on drive A, which SARIF gives as such.
      if (form.format == &LINT_SARIF_FORMAT && c.bytes == ":") name = "\"uri\":\"file:///a:b.txt\"";
#endif
      EXPECT_TRUE(holds(report, name));
      EXPECT_TRUE(holds(report, text));
      EXPECT_EQ(firstControl(report), std::string::npos) << testing::PrintToString(report);
      EXPECT_EQ(static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n')),
                form.lines)
          << testing::PrintToString(report);
    }
  }
}

#ifndef _WIN32
// The same through the command line, for a file of such a name: the name
// the run was given is the one it writes.
TEST(XdclintFormats, AHostileFileNameIsEscapedFromTheCommandLine) {
  test::TempDir dir;
  std::string path = dir.path("a\x1b]0;x\x07\r\n\xc2\x9f.txt");
  test::writeFile(path, "A \n");
  const char* escaped = "a\\x1b]0;x\\x07\\x0d\\x0a\\xc2\\x9f.txt:1:2: warning: ";
  test::RunResult gcc = runLintInProcess({path});
  EXPECT_EQ(gcc.status, XDCLINT_WARNED);
  EXPECT_TRUE(holds(gcc.err, escaped));
  test::RunResult github = runLintInProcess({"--format=github", path});
  EXPECT_TRUE(holds(github.out, "a\\x1b]0;x\\x07%0D%0A\\xc2\\x9f.txt,line=1,col=2,"));
  for (const std::string& text : {gcc.err, github.out}) {
    EXPECT_EQ(firstControl(text), std::string::npos) << testing::PrintToString(text);
  }
}
#endif

#ifdef __GLIBC__
// A stream that keeps each write it is handed, unbuffered as standard error
// is: each write the stream makes is a write(2) standard error would make.
struct WriteLog {
  std::vector<std::string> writes;
};

std::FILE* openWriteLog(WriteLog& log) {
  cookie_io_functions_t calls{};
  calls.write = [](void* cookie, const char* bytes, std::size_t count) -> ssize_t {
    static_cast<WriteLog*>(cookie)->writes.emplace_back(bytes, count);
    return static_cast<ssize_t>(count);
  };
  std::FILE* stream = fopencookie(&log, "w", calls);
  if (stream != nullptr) setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

// Each diagnostic, with its source line, caret and note, leaves in one
// write, and so does each note of a list, so that two runs writing to one
// terminal or log never splice their lines; with colours as without.
TEST(XdclintFormats, EachGccDiagnosticLeavesInOneWrite) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, "A\n\tB\nA\nC \n");
  for (const char* color : {"--color=never", "--color=always"}) {
    SCOPED_TRACE(color);
    WriteLog log;
    std::FILE* err = openWriteLog(log);
    ASSERT_NE(err, nullptr);
    std::FILE* out = std::tmpfile();
    int status = runOnStreams({color, "--max-warnings=2", path}, out, err);
    std::fclose(err);
    std::fclose(out);
    EXPECT_EQ(status, XDCLINT_WARNED);
    // Two diagnostics shown (the second a duplicate's, with its note) and
    // the note on the one left out.
    ASSERT_EQ(log.writes.size(), 3u) << testing::PrintToString(log.writes);
    const char* starts[] = {":2:1:", ":3:1:", ":"};
    for (std::size_t i = 0; i < log.writes.size(); ++i) {
      const std::string& write = log.writes[i];
      EXPECT_NE(write.find(path + starts[i]), std::string::npos) << write;
      EXPECT_EQ(write.back(), '\n');
    }
    // The first, a leading tab's, with its fix-it line.
    EXPECT_EQ(std::count(log.writes[0].begin(), log.writes[0].end(), '\n'), 4);
    EXPECT_EQ(std::count(log.writes[1].begin(), log.writes[1].end(), '\n'), 4);
    EXPECT_TRUE(holds(log.writes[1], "note: "));
    EXPECT_TRUE(holds(log.writes[2], "1 more warning(s) not shown"));
  }
}

#if defined(__linux__) && !defined(QORVEN_TEST_EMULATOR)
// The same of the built command on its real standard error, counted by
// strace where it is installed and may trace here: one write(2) a
// diagnostic, and one for the note, where a byte at a time took dozens;
// also where standard error is the file standard output is, as in a build
// log that takes both (the console's own stream for standard error there).
TEST(XdclintFormats, UnderStraceEachGccDiagnosticIsOneWriteCall) {
  std::string strace;
  for (const char* place : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(place, X_OK) == 0) strace = place;
  }
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  // The leak check of a sanitizer build traces the process itself at its
  // exit, which it cannot do under strace: it is left out of these runs.
  const char* given = std::getenv("ASAN_OPTIONS");
  std::string before = given != nullptr ? given : "";
  std::string traced = before.empty() ? "detect_leaks=0" : before + ":detect_leaks=0";
  setenv("ASAN_OPTIONS", traced.c_str(), 1);
  struct Restore {
    const char* given;
    std::string before;
    ~Restore() {
      if (given != nullptr) {
        setenv("ASAN_OPTIONS", before.c_str(), 1);
      } else {
        unsetenv("ASAN_OPTIONS");
      }
    }
  } restore{given, before};
  for (bool joined : {false, true}) {
    SCOPED_TRACE(joined ? "one file for both streams" : "a file each");
    test::TempDir dir;
    std::string list = dir.path("apis.txt");
    std::string trace = dir.path("trace.txt");
    std::string out = dir.path("out.txt");
    test::writeFile(list, "A\n\tB\nA\nC \n");
    test::writeFile(out, "");
    pid_t child = test::startProcess(
        {"-o", trace, "-e", "trace=write", "--", XDCLINT_BINARY, "--max-warnings=2", list},
        dir.root, out, dir.path("err.txt"),
        [joined] {
          if (joined) dup2(STDOUT_FILENO, STDERR_FILENO);
        },
        strace);
    int status = test::shellStatus(test::finishProcess(child));
    std::FILE* file = std::fopen(trace.c_str(), "rb");
    if (file == nullptr) GTEST_SKIP() << "strace cannot trace here (status " << status << ")";
    std::string calls = streamText(file);
    std::fclose(file);
    EXPECT_EQ(status, XDCLINT_WARNED) << calls.substr(0, 2000);
    std::size_t writes = 0;
    for (std::size_t at = calls.find("write(2,"); at != std::string::npos;
         at = calls.find("write(2,", at + 1)) {
      ++writes;
    }
    EXPECT_EQ(writes, 3u) << calls.substr(0, 2000);
  }
}
#endif

// A diagnostic too large for one buffer, which only a file name of many
// KiB makes, leaves whole in as few writes as the buffer allows, every one
// but the last full.
TEST(XdclintFormats, AnOversizedGccDiagnosticLeavesInFullBuffers) {
  std::string path(40000, 'p');
  WriteLog log;
  std::FILE* err = openWriteLog(log);
  ASSERT_NE(err, nullptr);
  Console console{err, err};
  ReportRun run;
  run.console = &console;
  run.lists = 1;
  run.path = path.c_str();
  LintDiagnostic d{};
  d.kind = LINT_DUPLICATE;
  d.at = LintSpot{3, 1, 1, 1};
  d.message = "duplicate name \"A\"";
  d.source = "A";
  d.hasNote = true;
  d.noteAt = LintSpot{1, 1, 1, 1};
  LINT_GCC_FORMAT.diagnostic(&run, d);
  std::fclose(err);
  std::string whole;
  for (const std::string& write : log.writes) whole += write;
  EXPECT_EQ(whole, path +
                       ":3:1: warning: duplicate name \"A\" [-Wduplicate]\n    3 | A\n      | ^\n" +
                       path + ":1:1: note: first listed here\n");
  ASSERT_EQ(log.writes.size(), (whole.size() + 16383) / 16384);
  for (std::size_t i = 0; i + 1 < log.writes.size(); ++i) EXPECT_EQ(log.writes[i].size(), 16384u);
}
#endif

#ifndef _WIN32
// Runs xdclint in-process with `list` as its standard input.
test::RunResult withStandardInput(const std::string& list, const std::vector<std::string>& args) {
  test::TempDir dir;
  test::writeFile(dir.path("in"), list);
  int saved = dup(0);
  int in = open(dir.path("in").c_str(), O_RDONLY);
  dup2(in, 0);
  close(in);
  test::RunResult run = runLintInProcess(args);
  dup2(saved, 0);
  close(saved);
  return run;
}

TEST(XdclintFormats, StandardInputHasOneNameInEveryFormat) {
  struct Case {
    const char* format;
    std::string part;
  };
  const Case cases[] = {
      {"gcc", "<stdin>:1:2: warning:"},
      {"json", "{\"file\":\"<stdin>\","},
      {"sarif", "\"uri\":\"%3Cstdin%3E\""},
      {"github", "::warning file=<stdin>,line=1,col=2,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    test::RunResult run = withStandardInput("A \n", {std::string("--format=") + c.format, "-"});
    EXPECT_EQ(run.status, XDCLINT_WARNED);
    EXPECT_TRUE(holds(run.out + run.err, c.part));
  }
}
#endif

TEST(XdclintFormats, ColorsAreGccs) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, "A\nA\n");
  test::RunResult run = runLintInProcess({"--color=always", path});
  EXPECT_EQ(run.status, XDCLINT_WARNED);
  EXPECT_EQ(run.err, "\33[01m\33[K" + path +
                         ":2:1:\33[m\33[K \33[01;35m\33[Kwarning: \33[m\33[Kduplicate name \"A\" "
                         "[\33[01;35m\33[K-Wduplicate\33[m\33[K]\n"
                         "    2 | A\n"
                         "      | \33[01;35m\33[K^\33[m\33[K\n"
                         "\33[01m\33[K" +
                         path +
                         ":1:1:\33[m\33[K \33[01;36m\33[Knote: \33[m\33[Kfirst listed here\n");
  for (const char* color : {"--color=never", "--color=auto"}) {
    EXPECT_EQ(runLintInProcess({color, path}).err.find('\33'), std::string::npos) << color;
  }
}

#ifndef _WIN32
// Sets an environment variable, or unsets it for null, for the scope.
struct ScopedEnvironment {
  ScopedEnvironment(const char* name, const char* value) : name(name) {
    const char* old = std::getenv(name);
    hadValue = old != nullptr;
    if (hadValue) saved = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (hadValue) {
      setenv(name, saved.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  const char* name;
  bool hadValue = false;
  std::string saved;
};

// On a terminal colour is on by default, off with NO_COLOR set and not
// empty or on a dumb terminal, and --color=always wins over NO_COLOR.
TEST(XdclintFormats, ColorOnATerminalFollowsNoColor) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, "A \n");
  struct Case {
    const char* option;
    const char* noColor;  // null: unset
    const char* term;
    bool colored;
  };
  const Case cases[] = {
      {"--color=auto", nullptr, "xterm", true}, {"--color=auto", "", "xterm", true},
      {"--color=auto", "1", "xterm", false},    {"--color=auto", nullptr, "dumb", false},
      {"--color=always", "1", "xterm", true},   {"--color=never", nullptr, "xterm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " NO_COLOR=" + (c.noColor ? c.noColor : "(unset)") +
                 " TERM=" + c.term);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      GTEST_SKIP() << "no pseudo-terminal";
    }
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    std::FILE* err = fdopen(terminal, "w");
    std::FILE* out = std::tmpfile();
    ScopedEnvironment noColor("NO_COLOR", c.noColor);
    ScopedEnvironment term("TERM", c.term);
    EXPECT_EQ(runOnStreams({c.option, path}, out, err), XDCLINT_WARNED);
    std::fclose(err);
    std::fclose(out);
    std::string shown;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    for (long got; (got = read(master, chunk, sizeof chunk)) > 0;) {
      shown.append(chunk, static_cast<std::size_t>(got));
    }
    close(master);
    EXPECT_TRUE(holds(shown, "trailing blank"));
    EXPECT_EQ(shown.find("\33[01;35m\33[Kwarning: ") != std::string::npos, c.colored) << shown;
  }
}
#endif

// `args` with each "@name" as the path of `name` in `root`.
std::vector<std::string> inDirectory(const std::vector<std::string>& args,
                                     const std::string& root) {
  std::vector<std::string> paths;
  for (const std::string& arg : args) {
    paths.push_back(arg[0] == '@' ? root + "/" + arg.substr(1) : arg);
  }
  return paths;
}

// The exit status of every way a run ends, in every format: a later list
// never lowers what an earlier one gave.
TEST(XdclintStatus, EachWayARunEnds) {
  test::TempDir dir;
  test::writeFile(dir.path("clean"), "A\n");
  test::writeFile(dir.path("warned"), "A \n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"@clean"}, XDCLINT_CLEAN},
      {{"@warned"}, XDCLINT_WARNED},
      {{"@clean", "@warned", "@clean"}, XDCLINT_WARNED},
      {{"@missing"}, XDCLINT_FAILED},
      {{"@missing", "@warned"}, XDCLINT_FAILED},
      {{"@warned", "@missing", "@clean"}, XDCLINT_FAILED},
      {{"@"}, XDCLINT_FAILED},  // a directory
      // -w turns every kind off; what cannot be read is still a failure.
      {{"-w", "@warned"}, XDCLINT_CLEAN},
      {{"-w", "-Wedge-blank", "@warned"}, XDCLINT_WARNED},
      {{"-w", "@missing"}, XDCLINT_FAILED},
      {{"--format=xml", "@clean"}, XDCLINT_FAILED},
      {{"--column-unit=cells", "@clean"}, XDCLINT_FAILED},
      {{"--color=sometimes", "@clean"}, XDCLINT_FAILED},
      {{"--format=sarif", "--names", "@clean"}, XDCLINT_FAILED},
  };
  for (const char* format : {"gcc", "json", "sarif", "github"}) {
    for (const Case& c : cases) {
      std::vector<std::string> args{std::string("--format=") + format};
      for (const std::string& arg : inDirectory(c.args, dir.root)) args.push_back(arg);
      SCOPED_TRACE(testing::PrintToString(args));
      test::RunResult run = runLintInProcess(args);
      EXPECT_EQ(run.status, c.status);
      if (std::string(format) == "json" && run.out.compare(0, 2, "{\"") == 0) {
        EXPECT_TRUE(holds(run.out, ",\"status\":" + std::to_string(c.status) + "}\n"));
      }
    }
  }
  test::RunResult usage = runLintInProcess({"--format=sarif", "--names", dir.path("clean")});
  EXPECT_EQ(
      usage.err,
      "xdclint: --format=sarif and --names exclude each other (xdclint -h shows the usage)\n");
}

#ifndef _WIN32
// What was found but could not be written is a failure, whichever stream
// failed and whatever the lists gave.
TEST(XdclintStatus, OutputThatCannotBeWrittenFails) {
  if (!test::hasFullDevice()) GTEST_SKIP() << "no /dev/full";
  test::TempDir dir;
  test::writeFile(dir.path("clean"), "A\n");
  test::writeFile(dir.path("warned"), "A \n");
  struct Case {
    std::vector<std::string> args;
    bool outputFull;  // else the error stream is
  };
  const Case cases[] = {
      {{"--json", "@warned"}, true},         {{"--json", "@clean"}, true},
      {{"--format=sarif", "@warned"}, true}, {{"--format=github", "@warned"}, true},
      {{"--names", "@clean"}, true},         {{"@warned"}, false},
      {{"--json", "@missing"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = inDirectory(c.args, dir.root);
    SCOPED_TRACE(testing::PrintToString(args));
    std::FILE* full = std::fopen("/dev/full", "w");
    std::FILE* scratch = std::tmpfile();
    ASSERT_NE(full, nullptr);
    ASSERT_NE(scratch, nullptr);
    int status =
        c.outputFull ? runOnStreams(args, full, scratch) : runOnStreams(args, scratch, full);
    EXPECT_EQ(status, XDCLINT_FAILED);
    if (c.outputFull) {
      std::rewind(scratch);
      char said[200] = {};
      EXPECT_NE(std::fgets(said, sizeof said, scratch), nullptr);
      EXPECT_TRUE(holds(said, "xdclint: cannot write to standard output: No space left on device"));
    }
    std::fclose(full);
    std::fclose(scratch);
  }
}

// A device that never ends gets a verdict: it is read only until the shown
// warnings reach the limit, and says so.
TEST(XdclintStatus, AnEndlessInputEndsWithAVerdict) {
  if (!test::fileExists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  test::RunResult text = runLintInProcess({"--max-warnings=3", "/dev/zero"});
  EXPECT_EQ(text.status, XDCLINT_FAILED);
  EXPECT_TRUE(holds(text.err,
                    "/dev/zero: note: not a regular file: read only up to the warning "
                    "limit, not to its end (--max-warnings=0 reads it all)\n"));
  test::RunResult json = runLintInProcess({"--json", "/dev/zero"});
  EXPECT_EQ(json.status, XDCLINT_FAILED);
  EXPECT_TRUE(
      holds(json.out, "\"shown\":100,\"duplicateCheckStoppedAt\":null,\"readToEnd\":false}"));
}

// A regular file is read to its end however many warnings pass the limit:
// its verdict is whole, and its count of warnings too. Its warnings run over
// several read blocks, past where a stream would stop.
TEST(XdclintStatus, ARegularFileIsReadToItsEndPastTheLimit) {
  test::TempDir dir;
  std::string path = dir.path("blanks.txt");
  std::string list;
  // 3 bytes a line, over four blocks of the check; each line a leading
  // blank, and each after the first a duplicate too.
  for (int i = 0; i < 200000; ++i) list += " a\n";
  test::writeFile(path, list);
  test::RunResult text = runLintInProcess({"--max-warnings=3", path});
  EXPECT_EQ(text.status, XDCLINT_WARNED);
  EXPECT_TRUE(holds(text.err, ": note: 399996 more warning(s) not shown"));
  test::RunResult json = runLintInProcess({"--json", path});
  EXPECT_EQ(json.status, XDCLINT_WARNED);
  EXPECT_TRUE(holds(json.out, "\"warnings\":399999,\"shown\":100,"));
  EXPECT_TRUE(holds(json.out, "\"readToEnd\":true}"));
}

// Under a memory limit the duplicate check stops with a note, and a run whose
// check did not reach the end never ends with 0. The limit is set in a child
// of the test, around the in-process run.
TEST(XdclintStatus, ADuplicateCheckStoppedForLackOfMemoryFails) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#elif defined(QORVEN_TEST_EMULATOR)
  GTEST_SKIP() << "an emulator's own memory does not fit an address-space limit";
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
#endif
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  // Distinct names enough to need far more than the limit leaves.
  std::string list;
  for (int i = 0; i < 3000000; ++i) {
    list += "name_";
    list += std::to_string(i);
    list += '\n';
  }
  list += "name_1\n";
  test::writeFile(path, list);
  std::string err = dir.path("err");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::FILE* out = std::fopen("/dev/null", "w");
    std::FILE* errors = std::fopen(err.c_str(), "w");
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(77);
    rlim_t limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (24u << 20);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(77);
    int status = runOnStreams({path}, out, errors);
    std::fflush(errors);
    _exit(status);
  }
  int waited = 0;
  ASSERT_EQ(waitpid(child, &waited, 0), child);
  ASSERT_TRUE(WIFEXITED(waited));
  if (WEXITSTATUS(waited) == 77) GTEST_SKIP() << "no address-space limit here";
  EXPECT_EQ(WEXITSTATUS(waited), XDCLINT_FAILED);
  test::Bytes said = test::readFile(err);
  EXPECT_TRUE(
      holds(std::string(said.begin(), said.end()), ": note: no memory for more names after "));
#endif
}
#endif

}  // namespace
}  // namespace qorven
