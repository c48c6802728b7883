// The walk's fast path, which takes plain lines whole, held to the walk that
// takes every byte through takeListByte: for each list of the table, under
// each set of options, both hand out and count the same, to the last field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/file_io.h"
#include "recording_sink.h"
#include "test_support.h"
#include "xdclint/list_check.h"

namespace qorven {
namespace {

using namespace std::string_literals;

// All that the check of `path` hands out, then its totals.
std::string checkedAs(const std::string& path, const LintOptions& options, bool storedNames) {
  test::RecordedCheck record = test::checkRecorded(path, options, storedNames);
  EXPECT_TRUE(record.complete);
  return record.everything + test::totalsText(record.totals);
}

// Plain lines of distinct names, some ended by a line feed and some by a
// carriage return and one, the last padded so that the list is `size`
// bytes long.
void fillTo(std::string& list, std::size_t size) {
  for (int i = 0; list.size() + 16 < size; ++i) {
    list += 'f';
    list += std::to_string(i);
    list += i % 3 == 0 ? "\n" : "\r\n";
  }
  list.append(size - list.size() - 1, 'z');
  list += '\n';
}

// `list` padded with plain lines so that the first block of the read ends
// `into` bytes into `rest`.
std::string acrossTheBlock(const std::string& list, std::size_t into, const std::string& rest) {
  std::string whole = list;
  fillTo(whole, LINT_READ_BLOCK - into);
  return whole + rest;
}

struct ListCase {
  std::string what;
  std::string list;
};

std::vector<ListCase> listCases() {
  const std::string n253(253, 'a');
  const std::string n254(254, 'b');
  const std::string n255(255, 'c');
  std::vector<ListCase> cases = {
      {"plain LF lines", "Foo\nBar\nBaz\nQux\n"},
      {"plain CR LF lines", "Foo\r\nBar\r\nBaz\r\n"},
      {"a name and a note after its comma", "Foo,the note\nBar\nBaz, more, and more\r\nFoo\n"},
      {"a note after an empty name and in a comment", ",x\n#a,b\nFoo,\n"},
      {"lines of 253, 254 and 255 bytes, LF",
       n253 + "\n" + n254 + "\n" + n255 + "\n" + n253 + "\n" + n254 + "\n"},
      {"lines of 253, 254 and 255 bytes, CR LF",
       n253 + "\r\n" + n254 + "\r\n" + n255 + "\r\n" + n253 + "\r\r\n"},
      {"a 253-byte name with a note that crosses the piece's end",
       n253 + ",note\n" + n254 + ",note\nX\n"},
      {"a byte-order mark before the first name",
       "\xEF\xBB\xBF"
       "Foo\nFoo\nBar\n"},
      {"a byte-order mark before a comment", "\xEF\xBB\xBF#c\nFoo\r\n"},
      {"a byte-order mark alone", "\xEF\xBB\xBF\r\nFoo\n"},
      {"blanks at the edges and alone", " A\nA \nB\t\n   \n\t\nC\n"},
      {"empty lines", "\n\n\r\n\nA\n\n"},
      {"comments", "#c\nA\n#\n# x y\nB\n #indented\nA\n"},
      {"suppressions for the next name", "# xdclint: disable=edge-blank\n A\nA\n A\n"},
      {"a suppression that silenced nothing", "# xdclint: disable=duplicate\nA\nB\nA\n"},
      {"a suppression for the whole list", "# xdclint: disable-file=duplicate\nA\nA\nB\nA\n"},
      {"a whole-list suppression after a name", "A\n# xdclint: disable-file=duplicate\nA\n"},
      {"a suppression with no name after it", "A\n# xdclint: disable=all\n"},
      {"malformed and unknown suppressions",
       "# xdclint: nothing\nA\n# xdclint: disable=nosuch\nB\n"},
      {"duplicates", "A\nB\nA\r\nC\nB\nA\n"},
      {"duplicates first listed the other way",
       "Foo\r\nFoo\r\r\n\rBar\r\nBar\r\nBaz \r\nBaz \nQux\nQux\r\n"},
      {"names that are no identifiers", "1st\na-b\nok_1\n_x\n"},
      {"zero bytes", "A\0B\nC\n\0\nD\0\nA\n"s},
      {"no final line feed", "A\nB\nA"},
      {"no final line feed after CR LF lines", "A\r\nB\r\nA\r"},
      {"a comment at the end with no line feed", "A\nB\n#c"},
      {"CR LF plain lines among odd ones",
       "A\r\n B\r\nC\r\nA\r\n\rC\r\nC\nx\r\r\nA B\r\n1st\r\n#A\r\n\r\n,\r\nC,x\r\nA\r\nx\r\rA"},
      {"a Ctrl-Z among CR LF lines",
       "A\r\nB\r\n\x1a"
       "C\r\nA\r\n"},
      {"a Ctrl-Z inside a CR LF line", "A\r\nB\x1a\r\nA\r\n"},
      {"a lone carriage return at the end", "A\r\nA\r"},
      {"full pieces before CR LF", n253 + "\r\n" + n254 + "\r\n" + n253 + "\r\r\n" + n254 + "\n"},
      {"control characters and bytes past ASCII", "A\x01\nB\x7F\n\xC3\xA9t\xC3\xA9\n\xFF\nA\n"},
  };
  // Enough distinct names for the duplicate set to grow, each listed
  // twice, with an odd line now and then that stops a run of plain lines.
  std::string many;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3000; ++i) {
      many += "name_" + std::to_string(i) + (i % 2 == 0 ? "\r\n" : "\n");
      if (i % 37 == round) many += " odd_" + std::to_string(i) + "\r\n";
    }
  }
  cases.push_back({"many names, twice", many});
  // Lines the end of the first block cuts at each of their bytes, and at
  // their line ends.
  for (std::size_t into = 0; into <= 6; ++into) {
    cases.push_back({"the first block ends " + std::to_string(into) + " byte(s) into a line",
                     acrossTheBlock("Foo\r\nBar\n", into, "Foo\r\nBar\r\n Foo\r\nBar\nFoo\r\r\n")});
  }
  cases.push_back({"a long name across the block's end",
                   acrossTheBlock("Foo\n", 100, n253 + "\n" + n253 + "\nFoo\n")});
  cases.push_back({"a line of 255 bytes across the block's end",
                   acrossTheBlock("Foo\n", 254, n255 + "\nFoo\n")});
  cases.push_back(
      {"a carriage return ends the first block", acrossTheBlock("Foo\n", 4, "Foo\r\nBar\r\n")});
  cases.push_back({"a note across the block's end", acrossTheBlock("Foo\n", 5, "Foo,note\nFoo\n")});
  cases.push_back({"a suppression across the block's end",
                   acrossTheBlock("Foo\n", 8, "# xdclint: disable=duplicate\nFoo\nFoo\n")});
  return cases;
}

struct OptionCase {
  const char* what;
  LintOptions options;
  bool storedNames;
};

std::vector<OptionCase> optionCases() {
  std::vector<OptionCase> cases(6, OptionCase{"", defaultLintOptions(), true});
  cases[0].what = "the defaults";
  cases[1].what = "every kind, all shown";
  for (bool& on : cases[1].options.enabled) on = true;
  cases[1].options.maxShown = 0;
  cases[2].what = "one shown";
  cases[2].options.maxShown = 1;
  cases[3].what = "no duplicate check";
  cases[3].options.enabled[LINT_DUPLICATE] = false;
  cases[4].what = "no stored names asked for, and no duplicate check";
  cases[4].options.enabled[LINT_DUPLICATE] = false;
  cases[4].storedNames = false;
  cases[5].what = "stopping at two shown";
  cases[5].options.maxShown = 2;
  cases[5].options.stopAtShownLimit = true;
  return cases;
}

// The first line at which `a` and `b` differ, from each, so that a long
// record fails with the line that tells.
std::pair<std::string, std::string> firstDifference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  std::size_t from = at == 0 ? 0 : a.rfind('\n', at - 1);
  from = from == std::string::npos || at == 0 ? 0 : from + 1;
  return {a.substr(from, a.find('\n', at) - from), b.substr(from, b.find('\n', at) - from)};
}

TEST(FastPath, ReportsAsByteByByte) {
  test::TempDir dir;
  std::string path = dir.path("apis.txt");
  for (const ListCase& list : listCases()) {
    SCOPED_TRACE(list.what);
    test::writeFile(path, list.list);
    for (const OptionCase& set : optionCases()) {
      SCOPED_TRACE(set.what);
      LintOptions byteByByte = set.options;
      byteByByte.byteByByte = true;
      std::string fast = checkedAs(path, set.options, set.storedNames);
      std::string slow = checkedAs(path, byteByByte, set.storedNames);
      auto difference = firstDifference(fast, slow);
      EXPECT_EQ(difference.first, difference.second);
      EXPECT_EQ(fast.size(), slow.size());
    }
  }
}

}  // namespace
}  // namespace qorven
