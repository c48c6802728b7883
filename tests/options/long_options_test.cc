/*
 * Tests the reading of long options at three levels: the reader, the text for an ambiguous
 * abbreviation, and the built xdclint and xdcdump. The reader tests hand argument lists to
 * readLongOption call by call, with one LongOptionReader carrying the position from each call to
 * the next, and compare every result with a row of READ_CASES. The ambiguity test uses the same
 * TABLE and a small unsorted one to check which names are listed, in what order, and how the text
 * is cut to its buffer. The last test runs the commands on files in a scratch directory and
 * compares exit status, output and error text, so it depends on the tools' own option tables and
 * not on TABLE.
 */
#include "options/long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "xdcdump/xdcdump.h"
#include "xdclint/xdclint.h"

namespace qorven {
namespace {

// A matched row's id comes back through the same int as the LONG_ results, so an id must not equal
// any of those. ID_HELP is 0, which is also the id of the closing row of TABLE, so the null name
// alone marks the table's end.
enum {
  ID_HELP,
  ID_JSON,
  ID_NAMES,
  ID_FORMAT,
  ID_NAME,
  ID_QUIET,
  ID_WARNING,
  ID_COLOR,
  ID_UNIT,
  ID_WITH,
  ID_WIDTH,
};

// Rows of each form, some that begin others ("--name" of "--names", "-W" of
// "-Wall", "--col" of three), two names for one id ("-h" and "--help", and
// "--color" and "--colour" of one form), a long name of one dash
// ("-quiet"), and a long prefix ("--with-") that an abbreviation of
// "--width" begins too.
constexpr LongOption TABLE[] = {
    {"-h", LONG_FLAG, ID_HELP},
    {"--help", LONG_FLAG, ID_HELP},
    {"--json", LONG_FLAG, ID_JSON},
    {"--name", LONG_VALUE, ID_NAME},
    {"--names", LONG_FLAG, ID_NAMES},
    {"--format", LONG_VALUE, ID_FORMAT},
    {"--color", LONG_OPTIONAL, ID_COLOR},
    {"--colour", LONG_OPTIONAL, ID_COLOR},
    {"--column-unit", LONG_VALUE, ID_UNIT},
    {"-w", LONG_FLAG, ID_QUIET},
    {"-quiet", LONG_FLAG, ID_QUIET},
    {"-W", LONG_ATTACHED, ID_WARNING},
    {"--with-", LONG_ATTACHED, ID_WITH},
    {"--width", LONG_VALUE, ID_WIDTH},
    {nullptr, LONG_FLAG, 0},
};

// One result of readLongOption: what it returned, the argument and the
// value, and how many arguments it took.
struct Read {
  // Either the id of the matched row or a LONG_ code such as LONG_OPERAND or LONG_UNKNOWN.
  int result;
  // The whole argument as typed: an abbreviation is not completed and "=value" is not cut off, so
  // "--form=json" stays "--form=json".
  const char* argument;
  // Null and "" are different results: "--color" gives null, "--color=" gives "". A refused value
  // is null too, as for "--json=yes".
  const char* value;  // nullptr for none
  // Stays 1 unless the value was the next argument: "--format=json" takes 1, "--format" "json"
  // takes 2. The default lets the rows leave it out.
  int taken = 1;
};

// One argument list and the results it must give, in order. The pointers are to string literals,
// so copying a case copies no text and nothing has to be freed.
struct ReadCase {
  // Also becomes part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* label;
  std::vector<const char*> args;  // after the program name
  std::vector<Read> expected;     // every result before LONG_DONE
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

// clang-format off
const ReadCase READ_CASES[] = {
    {"Nothing", {}, {}},
    {"Flag", {"--json"}, {{ID_JSON, "--json", nullptr}}},
    {"ShortFlag", {"-h"}, {{ID_HELP, "-h", nullptr}}},
    {"TwoNamesOneId", {"--help", "-h"}, {{ID_HELP, "--help", nullptr}, {ID_HELP, "-h", nullptr}}},
    {"Value", {"--format=json"}, {{ID_FORMAT, "--format=json", "json"}}},
    {"EmptyValue", {"--format="}, {{ID_FORMAT, "--format=", ""}}},
    {"ValueKeepsLaterEquals", {"--format=a=b"}, {{ID_FORMAT, "--format=a=b", "a=b"}}},
    {"ValueMayBeginWithADash", {"--format=-x"}, {{ID_FORMAT, "--format=-x", "-x"}}},
    {"FlagGivenAValue", {"--json=yes"}, {{LONG_UNEXPECTED_VALUE, "--json=yes", nullptr}}},
    {"FlagGivenAnEmptyValue", {"--json="}, {{LONG_UNEXPECTED_VALUE, "--json=", nullptr}}},
    {"ShortFlagGivenAValue", {"-w=x"}, {{LONG_UNEXPECTED_VALUE, "-w=x", nullptr}}},
    {"AttachedValue", {"-Wall"}, {{ID_WARNING, "-Wall", "all"}}},
    {"AttachedValueWithDashes", {"-Wno-edge-blank"}, {{ID_WARNING, "-Wno-edge-blank", "no-edge-blank"}}},
    {"AttachedValueEmpty", {"-W"}, {{ID_WARNING, "-W", ""}}},
    {"AttachedValueKeepsEquals", {"-W=x"}, {{ID_WARNING, "-W=x", "=x"}}},
    {"AttachedValueNeverInTheNextArgument", {"-W", "all"},
     {{ID_WARNING, "-W", ""}, {LONG_OPERAND, "all", nullptr}}},
    {"ShorterRowThenLonger", {"--names"}, {{ID_NAMES, "--names", nullptr}}},
    {"ShorterRowWithItsValue", {"--name=x"}, {{ID_NAME, "--name=x", "x"}}},
    {"ShorterRowWithoutItsValue", {"--name"}, {{LONG_MISSING_VALUE, "--name", nullptr}}},
    {"LongerThanEveryRow", {"--namesake"}, {{LONG_UNKNOWN, "--namesake", nullptr}}},
    {"NoClusters", {"-hw"}, {{LONG_UNKNOWN, "-hw", nullptr}}},
    {"CaseMatters", {"--JSON"}, {{LONG_UNKNOWN, "--JSON", nullptr}}},
    {"ThreeDashes", {"---json"}, {{LONG_UNKNOWN, "---json", nullptr}}},
    {"UnknownShort", {"-x"}, {{LONG_UNKNOWN, "-x", nullptr}}},
    {"UnknownLong", {"--jsonx"}, {{LONG_UNKNOWN, "--jsonx", nullptr}}},
    {"Operand", {"a"}, {{LONG_OPERAND, "a", nullptr}}},
    {"LoneDashIsAnOperand", {"-"}, {{LONG_OPERAND, "-", nullptr}}},
    {"EmptyIsAnOperand", {""}, {{LONG_OPERAND, "", nullptr}}},
    {"OptionsAfterOperands", {"a", "--json", "b"},
     {{LONG_OPERAND, "a", nullptr}, {ID_JSON, "--json", nullptr}, {LONG_OPERAND, "b", nullptr}}},
    {"DoubleDashEndsTheOptions", {"--", "--json", "-x", "-"},
     {{LONG_OPTIONS_END, "--", nullptr}, {LONG_OPERAND, "--json", nullptr},
      {LONG_OPERAND, "-x", nullptr}, {LONG_OPERAND, "-", nullptr}}},
    {"SecondDoubleDashIsAnOperand", {"--json", "--", "--"},
     {{ID_JSON, "--json", nullptr}, {LONG_OPTIONS_END, "--", nullptr},
      {LONG_OPERAND, "--", nullptr}}},
    {"UnknownDoesNotEndTheOptions", {"-x", "--json"},
     {{LONG_UNKNOWN, "-x", nullptr}, {ID_JSON, "--json", nullptr}}},

    // A value as the next argument, whatever it begins with.
    {"ValueInTheNextArgument", {"--format", "json"}, {{ID_FORMAT, "--format", "json", 2}}},
    {"NextValueThenAnOperand", {"--format", "json", "a"},
     {{ID_FORMAT, "--format", "json", 2}, {LONG_OPERAND, "a", nullptr}}},
    {"NextValueMayBeAnOption", {"--format", "--json"}, {{ID_FORMAT, "--format", "--json", 2}}},
    {"NextValueMayBeAShortOption", {"--format", "-x"}, {{ID_FORMAT, "--format", "-x", 2}}},
    {"NextValueMayBeALoneDash", {"--format", "-"}, {{ID_FORMAT, "--format", "-", 2}}},
    {"NextValueMayBeEmpty", {"--format", ""}, {{ID_FORMAT, "--format", "", 2}}},
    {"NextValueDoubleDashEndsNothing", {"--format", "--", "-x"},
     {{ID_FORMAT, "--format", "--", 2}, {LONG_UNKNOWN, "-x", nullptr}}},
    {"ShorterRowWithTheNextValue", {"--name", "x"}, {{ID_NAME, "--name", "x", 2}}},
    {"MissingValueAfterOthers", {"--json", "--format"},
     {{ID_JSON, "--json", nullptr}, {LONG_MISSING_VALUE, "--format", nullptr}}},
    {"NoValueAfterTheOptionsEnd", {"--", "--format", "json"},
     {{LONG_OPTIONS_END, "--", nullptr}, {LONG_OPERAND, "--format", nullptr},
      {LONG_OPERAND, "json", nullptr}}},
    {"FlagTakesNoNextValue", {"--json", "x"},
     {{ID_JSON, "--json", nullptr}, {LONG_OPERAND, "x", nullptr}}},

    // An optional value only after "=".
    {"OptionalBare", {"--color"}, {{ID_COLOR, "--color", nullptr}}},
    {"OptionalValue", {"--color=never"}, {{ID_COLOR, "--color=never", "never"}}},
    {"OptionalEmptyValue", {"--color="}, {{ID_COLOR, "--color=", ""}}},
    {"OptionalNeverInTheNextArgument", {"--color", "never"},
     {{ID_COLOR, "--color", nullptr}, {LONG_OPERAND, "never", nullptr}}},
    {"OptionalOtherName", {"--colour=auto"}, {{ID_COLOR, "--colour=auto", "auto"}}},

    // Abbreviations of long names.
    {"AbbreviatedFlag", {"--js"}, {{ID_JSON, "--js", nullptr}}},
    {"AbbreviatedToOneLetter", {"--h"}, {{ID_HELP, "--h", nullptr}}},
    {"AbbreviatedValue", {"--form=json"}, {{ID_FORMAT, "--form=json", "json"}}},
    {"AbbreviatedNextValue", {"--form", "json"}, {{ID_FORMAT, "--form", "json", 2}}},
    {"AbbreviatedMissingValue", {"--form"}, {{LONG_MISSING_VALUE, "--form", nullptr}}},
    {"AbbreviatedFlagGivenAValue", {"--js=yes"}, {{LONG_UNEXPECTED_VALUE, "--js=yes", nullptr}}},
    {"AbbreviatedOptionalBare", {"--colo", "never"},
     {{ID_COLOR, "--colo", nullptr}, {LONG_OPERAND, "never", nullptr}}},
    {"AbbreviatedOptionalValue", {"--colo=never"}, {{ID_COLOR, "--colo=never", "never"}}},
    {"AbbreviatedOneOfThree", {"--colu", "byte"}, {{ID_UNIT, "--colu", "byte", 2}}},
    {"WholeNameWinsOverLonger", {"--name", "--names"}, {{ID_NAME, "--name", "--names", 2}}},
    {"Ambiguous", {"--col"}, {{LONG_AMBIGUOUS, "--col", nullptr}}},
    {"AmbiguousWithAValue", {"--nam=x"}, {{LONG_AMBIGUOUS, "--nam=x", nullptr}}},
    {"AmbiguousTakesNoNextArgument", {"--nam", "x"},
     {{LONG_AMBIGUOUS, "--nam", nullptr}, {LONG_OPERAND, "x", nullptr}}},
    {"NothingAfterTheDashesAbbreviatesNothing", {"--=json"}, {{LONG_UNKNOWN, "--=json", nullptr}}},
    {"ShortNamesAreNotAbbreviated", {"-j"}, {{LONG_UNKNOWN, "-j", nullptr}}},
    {"OneDashIsNoLongName", {"-json"}, {{LONG_UNKNOWN, "-json", nullptr}}},
    {"OneDashNameWhole", {"-quiet"}, {{ID_QUIET, "-quiet", nullptr}}},
    {"OneDashNameNotAbbreviated", {"-qui"}, {{LONG_UNKNOWN, "-qui", nullptr}}},
    {"LongerNameIsNoAbbreviation", {"--jsonl"}, {{LONG_UNKNOWN, "--jsonl", nullptr}}},
    {"NoAbbreviationAfterTheOptionsEnd", {"--", "--js"},
     {{LONG_OPTIONS_END, "--", nullptr}, {LONG_OPERAND, "--js", nullptr}}},

    // A prefix row is matched whole only: what would follow part of its
    // name could be its value.
    {"LongPrefix", {"--with-zlib"}, {{ID_WITH, "--with-zlib", "zlib"}}},
    {"LongPrefixEmpty", {"--with-"}, {{ID_WITH, "--with-", ""}}},
    {"PrefixNotAbbreviated", {"--with"}, {{LONG_UNKNOWN, "--with", nullptr}}},
    {"PrefixNoCandidate", {"--wi=3"}, {{ID_WIDTH, "--wi=3", "3"}}},
    {"ShortPrefixNotAbbreviated", {"--W"}, {{LONG_UNKNOWN, "--W", nullptr}}},
};
// clang-format on

class ReadLongOptionTest : public ::testing::TestWithParam<ReadCase> {};

// Reads the whole list first and compares afterwards, so a wrong number of results is reported
// before any single one is looked at.
TEST_P(ReadLongOptionTest, ResultsArgumentsAndValues) {
  const ReadCase& c = GetParam();
  // The reader gets an argument vector shaped like that of main, with the program name in slot 0
  // and the first argument in slot 1.
  std::vector<const char*> argv{"xdclint"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  // The closing null is there as in main's argv but is not counted. For {"--format", "json"} the
  // vector holds 4 pointers and argc is 3, so a value sought after the last argument must be
  // reported as missing, not read from this slot.
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size() - 1);

  // One reader serves the whole list because later results depend on earlier ones: after "--", the
  // argument "--json" is an operand and no longer an option.
  LongOptionReader reader;
  std::vector<Read> got;
  for (;;) {
    // Kept from before the call, since the call moves the index on. It serves both to find the
    // argument the call began at and to count how many it took.
    int before = reader.index;
    int result = readLongOption(reader, argc, argv.data(), TABLE);
    if (result == LONG_DONE) break;
    // Each result is to take at least one argument, so there can be no more results than
    // arguments. With two arguments a third result fails here, and the assertion leaves the test,
    // which keeps a reader that does not advance from looping forever.
    ASSERT_LT(got.size(), c.args.size()) << "the reading does not end";
    // The argument is the very string of the vector that the call began at.
    EXPECT_EQ(reader.argument, argv[static_cast<std::size_t>(before)]);
    // The difference of the two indexes is the number of arguments taken: "--format" "json" moves
    // the index from 1 to 3, which gives 2.
    got.push_back({result, reader.argument, reader.value, reader.index - before});
  }
  // Fatal on purpose: the loop below uses one index for both vectors and would read past the end
  // of the expected results if there were fewer of them.
  ASSERT_EQ(got.size(), c.expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("result " + std::to_string(i));
    EXPECT_EQ(got[i].result, c.expected[i].result);
    // Compared as text, since the expected literal need not be the same pointer as the one in the
    // argument list. That the pointer itself is right was checked while reading.
    EXPECT_STREQ(got[i].argument, c.expected[i].argument);
    EXPECT_EQ(got[i].taken, c.expected[i].taken);
    // Null is handled apart from text so that an absent value and an empty one cannot pass for
    // each other.
    if (c.expected[i].value == nullptr) {
      EXPECT_EQ(got[i].value, nullptr);
    } else {
      ASSERT_NE(got[i].value, nullptr);
      EXPECT_STREQ(got[i].value, c.expected[i].value);
    }
  }
  // Once done, the reader stays done, with nothing left in it.
  EXPECT_EQ(readLongOption(reader, argc, argv.data(), TABLE), LONG_DONE);
  EXPECT_EQ(reader.argument, nullptr);
  EXPECT_EQ(reader.value, nullptr);
}

// Makes one test of each row, so a failure in one does not stop the others.
INSTANTIATE_TEST_SUITE_P(Forms, ReadLongOptionTest, ::testing::ValuesIn(READ_CASES),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                           // Names the test by its label instead of its position, so adding a row
                           // in the middle does not rename the ones after it.
                           return std::string(info.param.label);
                         });

// The rows an ambiguous option could have meant, as a tool's message names
// them: in the order of their names, both names of one id among them.
TEST(LongOptions, AmbiguityNamesTheCandidates) {
  // An argument as typed and the complete message expected for it.
  struct Case {
    const char* argument;
    const char* text;
  };
  // Only the part before "=" is matched against the names, while the message repeats the argument
  // whole: "--nam=x" has the candidates of "--nam" but is shown with its "=x". Two candidates are
  // joined by "or", three by a comma and then "or".
  const Case cases[] = {
      {"--nam", "ambiguous option --nam: --name or --names"},
      {"--nam=x", "ambiguous option --nam=x: --name or --names"},
      {"--col", "ambiguous option --col: --color, --colour or --column-unit"},
      {"--c", "ambiguous option --c: --color, --colour or --column-unit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    char text[128];
    // The size passed is that of the whole buffer, with room for the closing zero included.
    describeAmbiguousOption(TABLE, c.argument, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
  // Named in the order of their names, not of the table's rows.
  constexpr LongOption UNSORTED[] = {
      {"--verbose", LONG_FLAG, 0},
      {"--version", LONG_FLAG, 1},
      {"--verify", LONG_FLAG, 2},
      {"--verb", LONG_VALUE, 3},
      {nullptr, LONG_FLAG, 0},
  };
  char named[128];
  // All four names begin with "--ver". The rows stand as verbose, version, verify, verb, and the
  // message must give verb, verbose, verify, version; "--verb" comes before "--verbose" because it
  // is the beginning of it.
  describeAmbiguousOption(UNSORTED, "--ver", named, sizeof named);
  EXPECT_STREQ(named, "ambiguous option --ver: --verb, --verbose, --verify or --version");
  // Cut to the room given, and always ended.
  char small[12];
  // Twelve bytes hold eleven characters and the closing zero: the nine of "ambiguous", a space and
  // an "o".
  describeAmbiguousOption(TABLE, "--col", small, sizeof small);
  EXPECT_STREQ(small, "ambiguous o");
  // Starts as 'x' so that the check below can tell a written zero from an untouched buffer. With
  // room for one byte, only the closing zero fits.
  char one[1] = {'x'};
  describeAmbiguousOption(TABLE, "--col", one, sizeof one);
  EXPECT_EQ(one[0], '\0');
  // The candidates one at a time; prefix rows and short names are none.
  const LongOption* first = nextAbbreviatedRow(TABLE, "--w", nullptr);
  // Fatal, because the next line reads through the pointer.
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "--width");
  // The row returned last is passed back to go on after it, and null starts from the beginning.
  // "--with-" begins with "--w" too but is a LONG_ATTACHED row, so "--width" is the only candidate
  // and the second call finds none.
  EXPECT_EQ(nextAbbreviatedRow(TABLE, "--w", first), nullptr);
  // "--json" is a whole name and no other row begins with it, so there is nothing it could be
  // short for.
  EXPECT_EQ(nextAbbreviatedRow(TABLE, "--json", nullptr), nullptr);
}

// The built commands, as a user types them: what each reading gives in
// xdclint and xdcdump.
struct CommandCase {
  // Shown with a failure, as the cases run in one loop inside a single test.
  const char* what;
  const char* binary;
  std::vector<std::string> args;  // "@" for the scratch directory
  int status;
  // Checked as a beginning only, since the rest of a report can change without concerning the
  // options; an empty string demands that there is no output at all.
  std::string out;  // its start; "" for nothing
  // A text that ends in "..." is the exception: the dots are taken off and only the beginning is
  // compared.
  std::string err;  // all of it, "@" for the scratch directory
};

// Puts `root` in place of every "@", so "@/f.xdc" with the root "/tmp/t" becomes "/tmp/t/f.xdc".
// There is no escape for it: a case cannot hold an "@" meant as itself. Arguments and expected
// error text both go through here, which keeps the paths in them alike.
std::string atDirectory(const std::string& text, const std::string& root) {
  std::string result;
  for (char c : text) result += c == '@' ? root : std::string(1, c);
  return result;
}

// Covers what the reader's tests cannot: how each tool words a refusal, which exit status it
// gives, and that its own table and conflict checks work with abbreviations.
TEST(LongOptions, BothCommandsReadThemAsGnuToolsDo) {
  test::TempDir dir;
  // A list with one warning, and an XDC data file.
  test::writeFile(dir.path("warned.txt"), "A \n");
  test::Bytes xdc = test::loadLayout("mt_safe").bytes;
  test::writeFile(dir.path("f.xdc"), std::string(xdc.begin(), xdc.end()));
  // Ends the message when a command line is refused. A file that cannot be opened is reported
  // without it, as the cases after "--" show.
  const std::string lintHint = " (xdclint -h shows the usage)\n";
  const std::string dumpHint = " (xdcdump -h shows the usage)\n";
  const std::string warning = "@/warned.txt:1:2: warning: ";
  // The escape sequences come before the file name, so the first bytes alone tell colored output
  // from plain. "\33" is the escape byte in octal.
  const std::string colored = "\33[01m\33[K@/warned.txt:1:2:";
  // The tools' own tables decide here: "--co" is ambiguous in xdclint between two names, without
  // the "--colour" that TABLE has. A refusal may show an option as typed ("--js and --names
  // exclude each other") or by its full name ("--max" "-1" is answered with "--max-warnings needs
  // a count"). A value missing at the end is reported as an unknown option.
  const CommandCase cases[] = {
      {"xdclint: a value as the next word", XDCLINT_BINARY,
       {"--format", "sarif", "@/warned.txt"}, XDCLINT_WARNED, "{\"$schema\":", ""},
      {"xdclint: the same with \"=\"", XDCLINT_BINARY,
       {"--format=sarif", "@/warned.txt"}, XDCLINT_WARNED, "{\"$schema\":", ""},
      {"xdclint: an abbreviation", XDCLINT_BINARY,
       {"--form=json", "@/warned.txt"}, XDCLINT_WARNED, "{\"lists\":", ""},
      {"xdclint: an abbreviation, its value the next word", XDCLINT_BINARY,
       {"--fo", "json", "@/warned.txt"}, XDCLINT_WARNED, "{\"lists\":", ""},
      {"xdclint: a count as the next word", XDCLINT_BINARY,
       {"--max-warnings", "0", "@/warned.txt"}, XDCLINT_WARNED, "", warning + "..."},
      {"xdclint: a next word that is no count", XDCLINT_BINARY,
       {"--max", "-1", "@/warned.txt"}, XDCLINT_FAILED, "",
       "xdclint: --max-warnings needs a count, not -1" + lintHint},
      {"xdclint: the next word taken whatever it begins with", XDCLINT_BINARY,
       {"--format", "--json", "@/warned.txt"}, XDCLINT_FAILED, "",
       "xdclint: --format is gcc, json, sarif or github, not --json" + lintHint},
      {"xdclint: a unit as the next word", XDCLINT_BINARY,
       {"--column-unit", "byte", "--json", "@/warned.txt"}, XDCLINT_WARNED, "{\"lists\":", ""},
      {"xdclint: a value missing at the end", XDCLINT_BINARY,
       {"@/warned.txt", "--format"}, XDCLINT_FAILED, "",
       "xdclint: unknown option --format" + lintHint},
      {"xdclint: a bare --color is always", XDCLINT_BINARY,
       {"--color", "@/warned.txt"}, XDCLINT_WARNED, "", colored + "..."},
      {"xdclint: an abbreviated bare --color", XDCLINT_BINARY,
       {"--colo", "@/warned.txt"}, XDCLINT_WARNED, "", colored + "..."},
      {"xdclint: --color's value only after \"=\"", XDCLINT_BINARY,
       {"--color=never", "@/warned.txt"}, XDCLINT_WARNED, "", warning + "..."},
      {"xdclint: the word after a bare --color is a list", XDCLINT_BINARY,
       {"--color", "never", "--json"}, XDCLINT_FAILED,
       "{\"lists\":[{\"file\":\"never\",", ""},
      {"xdclint: ambiguous", XDCLINT_BINARY,
       {"--co", "@/warned.txt"}, XDCLINT_FAILED, "",
       "xdclint: ambiguous option --co: --color or --column-unit" + lintHint},
      {"xdclint: ambiguous, with a value", XDCLINT_BINARY,
       {"--col=byte", "@/warned.txt"}, XDCLINT_FAILED, "",
       "xdclint: ambiguous option --col=byte: --color or --column-unit" + lintHint},
      {"xdclint: an abbreviated flag given a value", XDCLINT_BINARY,
       {"--js=x", "@/warned.txt"}, XDCLINT_FAILED, "",
       "xdclint: unknown option --js=x" + lintHint},
      {"xdclint: -W is no long option to abbreviate", XDCLINT_BINARY,
       {"--W", "@/warned.txt"}, XDCLINT_FAILED, "",
       "xdclint: unknown option --W" + lintHint},
      {"xdclint: an abbreviation as typed in a refusal", XDCLINT_BINARY,
       {"--js", "--na", "@/warned.txt"}, XDCLINT_FAILED, "",
       "xdclint: --js and --names exclude each other" + lintHint},
      {"xdclint: after \"--\" a list", XDCLINT_BINARY,
       {"--", "--js"}, XDCLINT_FAILED, "",
       "xdclint: --js: No such file or directory\n"},
      {"xdclint: an abbreviated --version", XDCLINT_BINARY,
       {"--vers"}, XDCLINT_CLEAN, "xdclint " QORVEN_VERSION "\n", ""},
      {"xdcdump: an abbreviation", XDCDUMP_BINARY,
       {"--js", "@/f.xdc"}, XDCDUMP_VALID, "{\"file\":", ""},
      {"xdcdump: one letter", XDCDUMP_BINARY,
       {"--r", "@/f.xdc"}, XDCDUMP_VALID, "#!/bin/sh\n", ""},
      {"xdcdump: an abbreviated flag given a value", XDCDUMP_BINARY,
       {"--nam=x", "@/f.xdc"}, XDCDUMP_USAGE, "",
       "xdcdump: unknown option --nam=x" + dumpHint},
      {"xdcdump: abbreviations as typed do not hide a conflict", XDCDUMP_BINARY,
       {"--n", "--rec", "@/f.xdc"}, XDCDUMP_USAGE, "",
       "xdcdump: --names and --recreate exclude each other" + dumpHint},
      {"xdcdump: after \"--\" a file", XDCDUMP_BINARY,
       {"--", "--js"}, XDCDUMP_INVALID, "",
       "xdcdump: --js: No such file or directory\n"},
      {"xdcdump: an abbreviated --version", XDCDUMP_BINARY,
       {"--v"}, XDCDUMP_VALID, "xdcdump " QORVEN_VERSION "\n", ""},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    // The paths are filled in only now, because the scratch directory is not known when the cases
    // are written.
    for (const std::string& arg : c.args) args.push_back(atDirectory(arg, dir.root));
    // Runs in the scratch directory, where relative names such as "never" and "--js" match no
    // file; those cases rely on it to get their error.
    test::RunResult run = test::runBinary(args, dir.root, false, c.binary);
    EXPECT_EQ(run.status, c.status) << run.err;
    // When the output is shorter than the expected beginning, substr returns what there is and the
    // comparison fails without throwing.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
    // An empty beginning matches any output in the check above, so this one is what makes "" mean
    // no output.
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
    }
    std::string err = atDirectory(c.err, dir.root);
    // The size is tested first: for a shorter text, size() - 3 would wrap round to a huge position
    // and compare would throw std::out_of_range.
    if (err.size() >= 3 && err.compare(err.size() - 3, 3, "...") == 0) {
      // Drops the three dots before comparing, so "warning: ..." asks only for a text beginning
      // with "warning: ".
      err.resize(err.size() - 3);
      EXPECT_EQ(run.err.substr(0, err.size()), err);
    } else {
      // Without the dots the whole error text must match, and so an empty one demands that nothing
      // was written there.
      EXPECT_EQ(run.err, err);
    }
  }
}

}  // namespace
}  // namespace qorven
