// The walk over a list: columns as compilers count them, suppression
// comments, the bound on what an endless input costs, and the duplicate
// set's comparison of names. Every list goes through both readings of its
// bytes, the plain lines taken whole and every byte by takeListByte, which
// must agree.
#include "xdclint/list_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/file_io.h"
#include "recording_sink.h"
#include "test_support.h"
#include "xdc/api_list.h"
#include "xdc/api_list_rules.h"
#include "xdclint/lint_suppression.h"
#include "xdclint/name_set.h"

namespace qorven {
namespace {

using namespace std::string_literals;

using Checked = test::RecordedCheck;

Checked checkText(const std::string& list, LintOptions options) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  test::writeFile(path, list);
  test::RecordedCheck record = test::checkRecorded(path, options);
  EXPECT_TRUE(record.complete);
  return record;
}

// The list checked both ways, which must agree; the fast reading's result.
Checked checkBothWays(const std::string& list, LintOptions options) {
  Checked fast = checkText(list, options);
  options.byteByByte = true;
  Checked slow = checkText(list, options);
  EXPECT_EQ(fast.everything, slow.everything);
  EXPECT_EQ(fast.totals.warnings, slow.totals.warnings);
  EXPECT_EQ(fast.totals.suppressed, slow.totals.suppressed);
  EXPECT_EQ(fast.totals.names, slow.totals.names);
  return fast;
}

LintOptions allShown() {
  LintOptions options = defaultLintOptions();
  options.maxShown = 0;
  return options;
}

struct SpotCase {
  const char* what;
  std::string list;
  std::string expected;
};

TEST(ListCheck, ColumnsCountAsCompilersDo) {
  const SpotCase cases[] = {
      {"tabs to the next multiple of 8", "\tA \n", "edge-blank@1:1:1 edge-blank@1:10:3"},
      {"a tab in the eighth column", "1234567\tZ \n", "control-char@1:8:8 edge-blank@1:10:10"},
      {"two tabs", "x\t\ty \n", "control-char@1:2:2 edge-blank@1:18:5"},
      {"wide characters take two", "\xE4\xB8\xAD\xE6\x96\x87 \n", "edge-blank@1:5:7"},
      {"a combining mark takes none", "e\xCC\x81 \n", "edge-blank@1:2:4"},
      {"a broken sequence is a column a byte", "\xE2\x82 x \n",
       "invalid-utf8@1:1:1 edge-blank@1:5:5"},
      // A surrogate is not a character: three bytes, three columns.
      {"a surrogate", "\xED\xA0\x80 \n", "invalid-utf8@1:1:1 edge-blank@1:4:4"},
      {"a carriage return takes one", "ab\r \n", "stray-cr@1:3:3 edge-blank@1:4:4"},
      {"a second line starts again", "A\n\xC3\xA9 \n", "edge-blank@2:2:3"},
      // Editors drop a byte-order mark at the list's start: bytes count after it.
      {"after a byte-order mark", "\xEF\xBB\xBF" "ab\x01 \n",
       "bom@1:1:1 control-char@1:3:3 edge-blank@1:4:4"},
      {"a byte-order mark and a second line", "\xEF\xBB\xBF" "a \nb \n",
       "bom@1:1:1 edge-blank@1:2:2 edge-blank@2:2:2"},
      {"a mark past the start counts", "A\xEF\xBB\xBF \n", "edge-blank@1:2:5"},
      {"a mark cut short counts", "\xEF\xBB \n", "invalid-utf8@1:1:1 edge-blank@1:3:3"},
      // The second piece of a long line starts past column 1, after a tab.
      {"a duplicate's first place past column 1", "\t" + std::string(253, 'a') + "Dup\nDup\n",
       "edge-blank@1:1:1 long-line@1:262:255 duplicate@2:1:1<1:262:255"},
  };
  for (const SpotCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(checkBothWays(c.list, allShown()).diagnostics, c.expected);
  }
}

// Lines whose note after a comma the fast path takes whole, and the lines
// near them it must leave to the walk, checked both ways with the note's
// kind off and on; and a noted line that the end of the first block cuts at
// each of its bytes.
TEST(ListCheck, NotedLinesAsTheRulesTakeThem) {
  std::string name(200, 'n');
  std::vector<std::string> lists = {
      "A, a note\nA,\nB,x,y\r\nB, z\n",
      "#c, d\n,e\n A, f\nG ,h\n# xdclint: disable=duplicate, why\nB,x\nB,y\n",
      "I,\x01\x00\xff\xc3\xa9 z\nJ, k\rl\nK,\x1a z\nL,m"s,
      "N,p\r\r\nN,q\r\n1x,y\n",
      // The line end at the piece's last room, and past it.
      name + "," + std::string(52, 'x') + "\n" + name + "," + std::string(53, 'x') + "\n" + name +
          "," + std::string(52, 'x') + "\r\n" + name + "," + std::string(54, 'x') + "\r\n",
  };
  for (std::size_t before = 0; before <= 12; before += 3) {
    std::string list;
    while (list.size() + 40 < LINT_READ_BLOCK - before) {
      // Appended piece by piece: gcc 12 takes `"q" + std::to_string(n)` for
      // an overlapping copy when it optimizes.
      list += 'q';
      list += std::to_string(list.size() - 1);
      list += ", note\n";
    }
    list.append(LINT_READ_BLOCK - before - list.size() - 1, 'z');
    list += "\nw, a note that the block cuts\nw, again\n";
    lists.push_back(list);
  }
  for (const std::string& list : lists) {
    SCOPED_TRACE(list.substr(0, 40));
    for (bool dropped : {false, true}) {
      for (std::uint64_t maxShown : {std::uint64_t{0}, std::uint64_t{1}}) {
        LintOptions options = allShown();
        options.enabled[LINT_DROPPED_TEXT] = dropped;
        options.enabled[LINT_NOT_IDENTIFIER] = maxShown == 1;
        options.maxShown = maxShown;
        checkBothWays(list, options);
      }
    }
  }
}

struct SuppressionCase {
  const char* what;
  std::string list;
  std::string expected;
  std::uint64_t suppressed;
  std::uint64_t maxShown = 0;
};

TEST(ListCheck, SuppressionComments) {
  const SuppressionCase cases[] = {
      {"the next name only", "# xdclint: disable=edge-blank\n A\n B\n", "edge-blank@3:1:1", 1},
      {"across comments and empty lines", "# xdclint: disable=edge-blank\n# why\n\n A\n", "", 1},
      {"several kinds and a remark",
       "#xdclint: disable=edge-blank,control-char on purpose\n A\x01\n", "", 2},
      {"all kinds", "# xdclint:  disable=all\n A\x01\n", "", 2},
      {"the whole list", "# xdclint: disable-file=duplicate\nA\nA\nA\n", "", 2},
      {"a suppression that silenced nothing", "# xdclint: disable=duplicate\nA\nA\n",
       "unused-suppression@1:1:1 duplicate@3:1:1<2:1:1", 0},
      {"a kind that is off silences nothing", "# xdclint: disable=not-identifier\n1a\n",
       "unused-suppression@1:1:1", 0},
      {"all that silenced nothing", "# xdclint: disable=all\nA\n", "unused-suppression@1:1:1", 0},
      {"an unknown kind", "# xdclint: disable=nosuch,edge-blank\n A\n", "unused-suppression@1:1:1",
       1},
      {"no name after it", "A\n# xdclint: disable=edge-blank\n", "unused-suppression@2:1:1", 0},
      {"a whole-list one that silenced nothing", "# xdclint: disable-file=bom\nA\n",
       "unused-suppression@1:1:1", 0},
      {"a whole-list one after a name", "A\n# xdclint: disable-file=duplicate\nA\n",
       "unused-suppression@2:1:1 duplicate@3:1:1<1:1:1", 0},
      {"no suppression after the mark", "# xdclint: enable=bom\nA\n", "unused-suppression@1:1:1",
       0},
      {"an ordinary comment", "# xdclint is used here\n A\n", "edge-blank@2:1:1", 0},
      {"an indented mark is a name", " # xdclint: disable=edge-blank\n", "indented-comment@1:2:2",
       0},
      {"the unused reports silenced too",
       "# xdclint: disable-file=unused-suppression\n# xdclint: disable=bom\nA\n", "", 1},
      {"carriage return line ends", "# xdclint: disable=edge-blank\r\n A\r\n", "", 1},
      {"kinds as the messages name them, apart by blanks",
       "# xdclint: disable=-Wedge-blank, control-char\n A\x01\n", "", 2},
      {"a switch that is no kind", "# xdclint: disable=-Wno-edge-blank\n A\n",
       "unused-suppression@1:1:1 edge-blank@2:1:1", 0},
      {"two comments before one name, both in force",
       "# xdclint: disable=edge-blank\n# xdclint: disable=control-char\n A\x01\n", "", 2},
      // Each kind that silenced nothing is reported where it was asked for.
      {"unused, each at its own comment",
       "# xdclint: disable=bom\n# why\n# xdclint: disable=duplicate,edge-blank\n A\n",
       "unused-suppression@1:1:1 unused-suppression@3:1:1", 1},
      // Past the shown limit duplicates are only counted: silenced all the same.
      {"past the shown limit", "# xdclint: disable-file=duplicate\n B\nA\nA\nA\n",
       "edge-blank@2:1:1", 2, 1},
  };
  for (const SuppressionCase& c : cases) {
    SCOPED_TRACE(c.what);
    LintOptions options = allShown();
    options.maxShown = c.maxShown;
    Checked checked = checkBothWays(c.list, options);
    EXPECT_EQ(checked.diagnostics, c.expected);
    EXPECT_EQ(checked.totals.suppressed, c.suppressed);
    // A silenced diagnostic is not a warning.
    EXPECT_EQ(checked.totals.warnings, checked.totals.shown);
  }
}

// The names the writer stores for `list`, in order.
std::vector<std::string> writtenNames(const std::string& list) {
  test::TempDir dir;
  test::writeFile(dir.path("list"), list);
  InputFile in;
  OutputFile out;
  EXPECT_EQ(openInput(in, dir.path("list").c_str()), IO_OK);
  EXPECT_EQ(openOutput(out, dir.path("payload").c_str()), IO_OK);
  ApiListTotals totals;
  EXPECT_EQ(copyApiList(in, out, UINT32_MAX, &totals), API_LIST_OK);
  EXPECT_EQ(closeOutput(out), IO_OK);
  closeInput(in);
  test::Bytes payload = test::readFile(dir.path("payload"));
  std::vector<std::string> names;
  std::string name;
  // Each name ends in a zero byte; one more ends the list.
  for (std::size_t i = 0; i + 1 < payload.size(); ++i) {
    if (payload[i] != 0) {
      name += static_cast<char>(payload[i]);
      continue;
    }
    names.push_back(name);
    name.clear();
  }
  return names;
}

LintOptions everyKind() {
  LintOptions options = allShown();
  for (bool& on : options.enabled) on = true;
  return options;
}

// A comment line padded with blanks to `room` characters (254 fills its
// piece), then `rest`.
std::string padded(const std::string& comment, std::size_t room, const std::string& rest) {
  std::string line = comment;
  line.resize(room, ' ');
  return line + rest;
}

// Suppression comments as an attacker or a slip writes them. Each name the
// writer stores must be fine where it stands (at the start of its line, and
// with nothing to report in a list of that line alone), or silenced at the
// start of its line by a comment that is whole, or have a diagnostic shown
// on its line: no comment may hide a name.
TEST(ListCheck, HostileSuppressionComments) {
  const std::string all = "# xdclint: disable=all";
  const SuppressionCase cases[] = {
      {"padded past its piece: the rest is a name", padded(all, 254, "evil_api\nok\n"),
       "unused-suppression@1:1:1 long-line@1:255:255", 0},
      {"the same, a whole-list suppression before it",
       "# xdclint: disable-file=all\n" + padded(all, 254, "evil_api\n"), "long-line@2:255:255",
       1},
      {"the cut line's own kinds asked for on the line before",
       "# xdclint: disable=long-line\n" + padded(all, 254, "evil_api\n"),
       "unused-suppression@1:1:1 unused-suppression@2:1:1 long-line@2:255:255", 0},
      {"cut inside \"all\"", padded("#", 235, "xdclint: disable=all\n A\n"),
       "unused-suppression@1:1:1 long-line@1:255:255 edge-blank@2:1:1 not-identifier@2:1:1",
       0},
      {"cut inside the mark", padded("#", 250, "xdclint: disable=all\n"),
       "long-line@1:255:255 not-identifier@1:258:258", 0},
      {"cut by one character", padded(all, 254, "x\n"),
       "unused-suppression@1:1:1 long-line@1:255:255", 0},
      {"cut inside a character", padded(all, 253, "\xC3\xA9vil\n"),
       // The character the cut falls in stands in column 254.
       "unused-suppression@1:1:1 long-line@1:254:255 invalid-utf8@1:254:255 "
       "not-identifier@1:254:255",
       0},
      {"the piece after the cut a comment", padded(all, 254, "# xdclint: disable=all\n A\n"),
       "unused-suppression@1:1:1 long-line@1:255:255 edge-blank@2:1:1 not-identifier@2:1:1", 0},
      {"filling its piece exactly: no cut", padded(all, 254, "\n A\n"), "", 2},
      {"filling its piece before a carriage return", padded(all, 254, "\r\n A\r\n"), "", 2},
      {"empty", "# xdclint: disable=\n A\n",
       "unused-suppression@1:1:1 edge-blank@2:1:1 not-identifier@2:1:1", 0},
      {"a comma alone", "# xdclint: disable=,\n A\n",
       "unused-suppression@1:1:1 edge-blank@2:1:1 not-identifier@2:1:1", 0},
      {"empty, for the whole list", "# xdclint: disable-file=\nA\n", "unused-suppression@1:1:1",
       0},
      {"no equals sign", "# xdclint: disable all\n A\n",
       "unused-suppression@1:1:1 edge-blank@2:1:1 not-identifier@2:1:1", 0},
      {"a carriage return joins the next text to the kind", "# xdclint: disable=all\revil\n A\n",
       "unused-suppression@1:1:1 stray-cr@1:23:23 edge-blank@2:1:1 not-identifier@2:1:1", 0},
      {"carriage returns alone as line ends: one comment line",
       "# xdclint: disable=all\r A\r", "cr-line-ends@1:23:23 unused-suppression@1:1:1", 0},
      {"tabs", "#\txdclint:\tdisable=edge-blank\t\n A\n", "not-identifier@2:1:1", 1},
      {"a zero byte inside the kind", "# xdclint: disable=all\0evil\n A\n"s,
       "unused-suppression@1:1:1 edge-blank@2:1:1 not-identifier@2:1:1", 0},
      {"a Ctrl-Z after it", "# xdclint: disable=all\x1a\n evil\n",
       "ctrl-z@1:23:23 unused-suppression@1:1:1", 0},
      {"a look-alike hyphen", "# xdclint: disable=edge\xE2\x80\x90" "blank\n A\n",
       "unused-suppression@1:1:1 edge-blank@2:1:1 not-identifier@2:1:1", 0},
      {"a no-break space after the mark", "# xdclint:\xC2\xA0" "disable=all\n A\n",
       "unused-suppression@1:1:1 edge-blank@2:1:1 not-identifier@2:1:1", 0},
      {"a fullwidth number sign starts no comment", "\xEF\xBC\x83 xdclint: disable=all\n",
       "not-identifier@1:1:1", 0},
      {"after a byte-order mark, a name", "\xEF\xBB\xBF# xdclint: disable=all\n A\n",
       "bom@1:1:1 not-identifier@1:1:1 edge-blank@2:1:1 not-identifier@2:1:1", 0},
      {"two comments in one line: the second is a remark",
       "# xdclint: disable=bom # xdclint: disable=all\n A\n",
       "unused-suppression@1:1:1 edge-blank@2:1:1 not-identifier@2:1:1", 0},
      {"an indented suppression is a name", "  # xdclint: disable=all\n",
       "not-identifier@1:1:1 indented-comment@1:3:3", 0},
  };
  for (const SuppressionCase& c : cases) {
    SCOPED_TRACE(c.what);
    Checked checked = checkBothWays(c.list, everyKind());
    EXPECT_EQ(checked.diagnostics, c.expected);
    EXPECT_EQ(checked.totals.suppressed, c.suppressed);
    std::vector<std::string> written = writtenNames(c.list);
    ASSERT_EQ(checked.names.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      const LintSpot& at = checked.names[i].first;
      EXPECT_EQ(checked.names[i].second, written[i]);
      bool reported = std::find(checked.diagnosticLines.begin(), checked.diagnosticLines.end(),
                                at.line) != checked.diagnosticLines.end();
      bool fine = at.byteColumn == 1 && checkText(written[i] + "\n", everyKind()).diagnostics == "";
      bool silenced = at.byteColumn == 1 && c.suppressed != 0;
      EXPECT_TRUE(fine || silenced || reported) << "name " << i << " on line " << at.line << " is hidden";
    }
  }
}

// Control characters are C0, DEL and C1 (U+0080 to U+009F); a byte-order
// mark is one only at the start of the list.
TEST(ListCheck, ControlCharactersAndByteOrderMarks) {
  const SpotCase cases[] = {
      {"the last of C1", "a\xC2\x9F" "b\n", "control-char@1:2:2"},
      {"the first of C1", "a\xC2\x80" "b\n", "control-char@1:2:2"},
      {"DEL", "a\x7F" "b\n", "control-char@1:2:2"},
      {"a no-break space is none", "a\xC2\xA0" "b\n", ""},
      {"a byte-order mark at the start", "\xEF\xBB\xBF" "A\n", "bom@1:1:1"},
      {"one on a later line is part of a name", "A\n\xEF\xBB\xBF" "B\n", ""},
      {"one after the first piece", std::string(254, 'a') + "\xEF\xBB\xBF" "B\n",
       "long-line@1:255:255"},
  };
  for (const SpotCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(checkBothWays(c.list, allShown()).diagnostics, c.expected);
  }
}

// With the byte-order mark's kind off, what follows the marks at the
// list's start is judged as a name's start is: turning one kind off
// silences no other.
TEST(ListCheck, WithTheMarksKindOffTheNameAfterItIsChecked) {
  const SpotCase cases[] = {
      {"a leading blank", "\xEF\xBB\xBF A\n", "edge-blank@1:1:1"},
      {"an indented #", "\xEF\xBB\xBF  # x\n", "indented-comment@1:3:3"},
      {"blanks alone after it, as the trailing edge", "\xEF\xBB\xBF  \n", "edge-blank@1:1:1"},
      // The second mark is a character of no width, and 3 bytes.
      {"after two marks", "\xEF\xBB\xBF\xEF\xBB\xBF A\n", "edge-blank@1:1:4"},
      {"a mark before the name alone", "\xEF\xBB\xBF" "A\n", ""},
  };
  LintOptions options = allShown();
  options.enabled[LINT_BOM] = false;
  for (const SpotCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(checkBothWays(c.list, options).diagnostics, c.expected);
  }
}

// An edge blank's and a byte-order mark's repair, the bytes to delete from
// the caret on, where deleting them has one meaning: the name left is
// neither empty nor begins with "#", and the name ends its line, which is
// not cut at its length (a deletion there would move the cut, or change the
// names after it).
TEST(ListCheck, EdgeBlanksAndByteOrderMarksCarryTheirRepair) {
  struct RepairCase {
    const char* what;
    std::string list;
    std::string repairs;
  };
  const RepairCase cases[] = {
      {"trailing blanks, all of them", "Open \t \n", "edge-blank@1:5:5-3"},
      {"leading tabs and blanks", "\t Open\n", "edge-blank@1:1:1-2"},
      {"both edges, each its own", "  A  \n", "edge-blank@1:1:1-2 edge-blank@1:4:4-2"},
      {"before a CR LF, the CR kept", "A \r\n", "edge-blank@1:2:2-1"},
      {"at the list's end, no line end", "A\nB  ", "edge-blank@2:2:2-2"},
      {"after UTF-8, columns in characters", "\xC3\xA9 \n", "edge-blank@1:2:3-1"},
      {"a byte-order mark", "\xEF\xBB\xBF" "A\n", "bom@1:1:1-3"},
      {"a mark and a trailing blank", "\xEF\xBB\xBF" "A \n", "bom@1:1:1-3 edge-blank@1:2:2-1"},
      {"a mark before blanks: the blanks stay the name's", "\xEF\xBB\xBF  A\n", "bom@1:1:1-3"},
      {"marks one after another, all of them", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" "A\n",
       "bom@1:1:1-9"},
      {"marks before a # stay", "\xEF\xBB\xBF\xEF\xBB\xBF#A\n", ""},
      // None: deleting would make a comment, or no name, or mean another
      // thing on a cut line.
      {"a mark before a # (it would be a comment)", "\xEF\xBB\xBF#A\n", ""},
      {"a mark alone (no name left)", "\xEF\xBB\xBF\n", ""},
      {"a mark before blanks alone: they go, it stays", "\xEF\xBB\xBF  \n", "edge-blank@1:1:1-2"},
      {"blanks before a # (an indented comment)", "  #A  \n", "edge-blank@1:5:5-2"},
      {"a line of blanks", "   \n", ""},
      {"blanks a stray CR parts: not one run of bytes", " \r A\n", ""},
      {"a name a comma ends", "A ,x\n", ""},
      {"a name a zero byte ends", "A \0\n"s, ""},
      {"a name on a line cut at its length", std::string(300, 'a') + " \n", ""},
      {"a name cut at the line's length", " " + std::string(300, 'a') + "\n", ""},
      {"a blank on a later line of a cut one", std::string(254, 'a') + "\nB \n",
       "edge-blank@2:2:2-1"},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(checkBothWays(c.list, allShown()).repairs, c.repairs);
  }
}

using Shown = test::RecordedShown;

std::vector<Shown> shownLines(const std::string& list) {
  // The lines that fill a block repeat one name.
  LintOptions options = allShown();
  options.enabled[LINT_DUPLICATE] = false;
  return checkText(list, options).shown;
}

// A diagnostic near the edge of a block of the read, on either side, shows
// its line as it does anywhere else: the text after it is waited for, and
// the text before it kept.
TEST(ListCheck, ShownLinesAtTheBlockEdge) {
  // A control character in the middle of a line of 200 characters; the
  // comma after it ends the name, so that it is found before the line ends.
  std::string line = std::string(100, 'a') + "\x01," + std::string(98, 'b') + "\n";
  std::vector<Shown> alone = shownLines(line);
  ASSERT_EQ(alone.size(), 1u);
  for (std::size_t at = LINT_READ_BLOCK - 130; at <= LINT_READ_BLOCK + 130; ++at) {
    SCOPED_TRACE(at);
    // Lines of 16 bytes, then one of the rest, put the character at `at`.
    std::size_t before = at - 100;
    std::string list;
    while (list.size() + 16 + 16 <= before) list += "Sixteen_bytes_1\n";
    list += std::string(before - list.size() - 1, 'c') + "\n";
    list += line;
    std::vector<Shown> shown = shownLines(list);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].source, alone[0].source);
    EXPECT_EQ(shown[0].caretCells, alone[0].caretCells);
  }
}

// The shown part of a long line starts at a character, whichever byte of a
// four-byte one the first shown byte would fall on.
TEST(ListCheck, ShownPartStartsAtACharacter) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  for (std::size_t shift = 0; shift < 4; ++shift) {
    SCOPED_TRACE(shift);
    std::string line;
    while (line.size() < 160) line += emoji;
    line += std::string(shift, 'a') + "\x01" + std::string(10, 'z') + "\n";
    std::vector<Shown> shown = shownLines(line);
    ASSERT_FALSE(shown.empty());
    const std::string& source = shown.back().source;
    // "..." and then whole characters: the first shown byte starts one.
    ASSERT_EQ(source.compare(0, 3, "..."), 0) << source;
    std::string rest = source.substr(3);
    EXPECT_EQ(rest.compare(0, 4, emoji), 0) << testing::PrintToString(rest.substr(0, 8));
  }
}

// A cut line is explained first: the long line's warning leads what is
// found where its second piece begins, which is said to be that piece,
// wherever the line stands against the blocks of the read.
TEST(ListCheck, ACutIsReportedBeforeWhatItCauses) {
  // Demangled names, joined: the comma of a parameter list falls just
  // after the cut.
  std::string line = "std::_Rb_tree_iterator<std::pair<std::__cxx11::basic_string<char> const";
  while (line.size() < API_PIECE_CAPACITY) line += "::Node<std::map<key_type>>";
  line.resize(API_PIECE_CAPACITY);
  while (line.size() < 444) line += ", std::allocator<char> >::find(key_type const&) const";
  line.resize(444);
  const std::string expected =
      "long-line@1:255:255 line of 444 characters is over 254: it is cut here and gives 2 "
      "name(s)|";
  const std::string empty =
      "empty-name@1:255:255 empty name is stored: the piece after the cut begins with a comma|";
  Checked alone = checkBothWays(line + "\n", allShown());
  EXPECT_EQ(alone.diagnostics, "long-line@1:255:255 empty-name@1:255:255");
  std::size_t explained = alone.everything.find(expected);
  EXPECT_NE(explained, std::string::npos) << alone.everything;
  std::size_t explainedThing = alone.everything.find(empty);
  EXPECT_NE(explainedThing, std::string::npos) << alone.everything;
  EXPECT_GT(explainedThing, explained) << alone.everything;
  // A line that begins with a comma keeps its words.
  EXPECT_NE(checkBothWays(",\n", allShown())
                .everything.find("empty name is stored: the line begins with a comma|"),
            std::string::npos);
  // The cut on either side of a block's edge, found before the read of the
  // next block and the line's end after it.
  for (std::size_t cut = LINT_READ_BLOCK - 300; cut <= LINT_READ_BLOCK + 40; cut += 17) {
    SCOPED_TRACE(cut);
    std::string list;
    std::size_t start = cut - API_PIECE_CAPACITY;
    while (list.size() + 16 + 16 <= start) list += "Sixteen_bytes_1\n";
    list += std::string(start - list.size() - 1, 'c') + "\n" + line + "\n";
    LintOptions options = allShown();
    options.enabled[LINT_DUPLICATE] = false;
    Checked checked = checkBothWays(list, options);
    std::size_t lead = checked.diagnostics.find("long-line@");
    ASSERT_NE(lead, std::string::npos) << checked.diagnostics;
    std::size_t after = checked.diagnostics.find("empty-name@");
    EXPECT_NE(after, std::string::npos) << checked.diagnostics;
    EXPECT_GT(after, lead) << checked.diagnostics;
  }
}

// How a comment line reads, apart from the walk.
TEST(LintSuppression, CommentsAsTheyRead) {
  constexpr std::uint32_t ALL = std::uint32_t{1} << LINT_SUPPRESS_ALL_BIT;
  auto bit = [](LintKind kind) { return std::uint32_t{1} << kind; };
  struct Case {
    std::string comment;
    LintSuppressionForm form;
    std::uint32_t kinds;
    std::string unknown;
  };
  const Case cases[] = {
      {"# a comment", LINT_NO_SUPPRESSION, 0, ""},
      {"# xdclint is here", LINT_NO_SUPPRESSION, 0, ""},
      {"#xdclint:disable=bom", LINT_SUPPRESS_NEXT_NAME, bit(LINT_BOM), ""},
      {"# \txdclint: disable=bom,duplicate  ", LINT_SUPPRESS_NEXT_NAME,
       bit(LINT_BOM) | bit(LINT_DUPLICATE), ""},
      {"# xdclint: disable=bom,,duplicate why, not,edge-blank", LINT_SUPPRESS_NEXT_NAME,
       bit(LINT_BOM) | bit(LINT_DUPLICATE), ""},
      {"# xdclint: disable-file=all", LINT_SUPPRESS_WHOLE_LIST, ALL, ""},
      {"# xdclint: disable=Bom,nosuch,bom", LINT_SUPPRESS_NEXT_NAME, bit(LINT_BOM), "Bom"},
      {"# xdclint: disable=" + std::string(70, 'x'), LINT_SUPPRESS_NEXT_NAME, 0,
       std::string(70, 'x')},
      {"# xdclint: disable=", LINT_SUPPRESS_NEXT_NAME, 0, ""},
      // As the messages name the kinds, and with blanks after the commas.
      {"# xdclint: disable=-Wedge-blank", LINT_SUPPRESS_NEXT_NAME, bit(LINT_EDGE_BLANK), ""},
      {"# xdclint: disable=-Wall", LINT_SUPPRESS_NEXT_NAME, ALL, ""},
      {"# xdclint: disable=edge-blank, duplicate", LINT_SUPPRESS_NEXT_NAME,
       bit(LINT_EDGE_BLANK) | bit(LINT_DUPLICATE), ""},
      {"# xdclint: disable=edge-blank,\t -Wduplicate,  bom why", LINT_SUPPRESS_NEXT_NAME,
       bit(LINT_EDGE_BLANK) | bit(LINT_DUPLICATE) | bit(LINT_BOM), ""},
      {"# xdclint: disable=bom, nosuch", LINT_SUPPRESS_NEXT_NAME, bit(LINT_BOM), "nosuch"},
      {"# xdclint: disable=-Wno-bom", LINT_SUPPRESS_NEXT_NAME, 0, "-Wno-bom"},
      {"# xdclint: disable=-W", LINT_SUPPRESS_NEXT_NAME, 0, "-W"},
      {"# xdclint: disable=edge-blank ,duplicate", LINT_SUPPRESS_NEXT_NAME,
       bit(LINT_EDGE_BLANK), ""},
      {"# xdclint: enable=bom", LINT_SUPPRESSION_MALFORMED, 0, ""},
      {"# xdclint:", LINT_SUPPRESSION_MALFORMED, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.comment.data());
    LintSuppressionComment read = readLintSuppression(bytes, c.comment.size());
    EXPECT_EQ(read.form, c.form);
    EXPECT_EQ(read.kinds, c.kinds);
    EXPECT_EQ(isLintSuppressionComment(bytes, c.comment.size()), c.form != LINT_NO_SUPPRESSION);
    std::string unknown;
    if (read.unknown != nullptr)
      unknown.assign(reinterpret_cast<const char*>(read.unknown), read.unknownLength);
    EXPECT_EQ(unknown, c.unknown);
  }
}

// Comment lines are skipped by the writer: the suppressions change nothing
// in the file it writes.
TEST(ListCheck, SuppressionCommentsLeaveTheWrittenFileAlone) {
  test::TempDir dir;
  test::writeFile(dir.path("plain.txt"), " A\nB\nB\n");
  test::writeFile(dir.path("silenced.txt"),
                  "# xdclint: disable-file=duplicate\n# xdclint: disable=edge-blank\n A\nB\nB\n");
  for (const char* name : {"plain", "silenced"}) {
    test::RunResult run = test::runBinary(
        {"-f", dir.path(std::string(name) + ".txt"), dir.path(std::string(name) + ".xdc")},
        dir.root);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(test::readFile(dir.path("plain.xdc")), test::readFile(dir.path("silenced.xdc")));
  EXPECT_EQ(test::runLintInProcess({dir.path("silenced.txt")}).status, 0);
}

// An input that never ends gets a verdict: past the shown limit the check
// reads no further than the block it is in.
TEST(ListCheck, StopsAtTheShownLimitWhenAsked) {
  struct Case {
    const char* what;
    std::string list;
    bool stopAtShownLimit;
    bool stoppedEarly;
    std::uint64_t names;  // all of them, when read to the end
  };
  // A line of zero bytes gives an empty name in each piece of 254.
  std::size_t endless = 8 * LINT_READ_BLOCK;
  std::string zeroLines;
  for (int i = 0; i < 8; ++i) zeroLines += std::string(1, '\0') + "\n";
  const Case cases[] = {
      {"one endless line of zero bytes, stopped", std::string(endless, '\0'), true, true, 0},
      {"the same read to its end", std::string(endless, '\0'), false, false,
       (endless + API_PIECE_CAPACITY - 1) / API_PIECE_CAPACITY},
      {"the limit met in the last block", zeroLines, true, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LintOptions options = defaultLintOptions();
    options.maxShown = 10;
    options.stopAtShownLimit = c.stopAtShownLimit;
    Checked checked = checkText(c.list, options);
    EXPECT_EQ(checked.totals.stoppedEarly, c.stoppedEarly);
    EXPECT_EQ(checked.totals.shown, 10u);
    if (c.stoppedEarly) {
      // No more than the block in which the limit was met, and the next.
      EXPECT_LE(checked.totals.names * API_PIECE_CAPACITY,
                2 * LINT_READ_BLOCK + API_PIECE_CAPACITY);
    } else {
      EXPECT_EQ(checked.totals.names, c.names);
    }
  }
}

TEST(ListCheck, DroppedTextIsOffByDefault) {
  EXPECT_FALSE(defaultLintOptions().enabled[LINT_DROPPED_TEXT]);
  EXPECT_EQ(checkBothWays("CloseHandle, a note\n", allShown()).diagnostics, "");
  EXPECT_EQ(test::runLintInProcess({QORVEN_EXAMPLES "/apis.txt"}).status, 0);
}

// Names that differ in any one byte are different names, whichever word of
// them it falls in, also where their hashes meet.
TEST(ListCheck, NamesDifferingInOneByteAreDistinct) {
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string a(length, 'n');
    EXPECT_TRUE(nameSetSameBytes(reinterpret_cast<const std::uint8_t*>(a.data()),
                                 reinterpret_cast<const std::uint8_t*>(a.data()), length));
    for (std::size_t at = 0; at < length; ++at) {
      std::string b = a;
      b[at] = 'm';
      SCOPED_TRACE(std::to_string(length) + " bytes, differing at " + std::to_string(at));
      const auto* pa = reinterpret_cast<const std::uint8_t*>(a.data());
      const auto* pb = reinterpret_cast<const std::uint8_t*>(b.data());
      EXPECT_FALSE(nameSetSameBytes(pa, pb, length));
      NameSet set;
      std::size_t record = 0;
      // The same hash for both: only the comparison tells them apart.
      EXPECT_EQ(nameSetFindHashed(set, pa, length, 42, LintSpot{1, 1, 1}, &record), NAME_SET_ADDED);
      EXPECT_EQ(nameSetFindHashed(set, pb, length, 42, LintSpot{2, 1, 1}, &record), NAME_SET_ADDED);
      EXPECT_EQ(nameSetFindHashed(set, pa, length, 42, LintSpot{3, 1, 1}, &record), NAME_SET_FOUND);
      freeNameSet(set);
    }
  }
}

}  // namespace
}  // namespace qorven
