/*
 * Runs readLongOption over a small option table, one command line per case, and checks the whole
 * sequence of results up to LONG_DONE. Each case becomes an argv as main would get it, which a
 * single LongOptionReader walks call by call, its argument and value copied after every call
 * because the next one sets them anew. The cases cover values after an equals sign, attached
 * values, names that begin other names, unknown options, operands and the double dash. A last call
 * checks that a finished reader stays finished.
 */
#include "io/long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qorven {
namespace {

// These ids count up from 0 and come back through the same int as the LONG_ results, so an id
// equal to LONG_DONE would end the test's loop early.
enum { ID_HELP, ID_JSON, ID_NAMES, ID_FORMAT, ID_NAME, ID_QUIET, ID_WARNING };

// Rows of each form, two that begin others ("--name" of "--names", "-W" of
// "-Wall"), and two names for one id.
constexpr LongOption TABLE[] = {
    {"-h", LONG_FLAG, ID_HELP},       {"--help", LONG_FLAG, ID_HELP},
    {"--json", LONG_FLAG, ID_JSON},   {"--name", LONG_VALUE, ID_NAME},
    {"--names", LONG_FLAG, ID_NAMES}, {"--format", LONG_VALUE, ID_FORMAT},
    {"-w", LONG_FLAG, ID_QUIET},      {"-W", LONG_ATTACHED, ID_WARNING},
    {nullptr, LONG_FLAG, 0},
};

// One result of readLongOption: what it returned, the argument and the value.
struct Read {
  int result;
  const char* argument;
  const char* value;  // nullptr for none
};

struct ReadCase {
  const char* label;
  std::vector<const char*> args;  // after the program name
  // One result for each argument, with "--" counted too, as it is reported as LONG_OPTIONS_END.
  std::vector<Read> expected;     // every result before LONG_DONE
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase; without it a failing case would be printed as raw bytes.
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
    {"ValueNeverInTheNextArgument", {"--format", "json"},
     {{LONG_MISSING_VALUE, "--format", nullptr}, {LONG_OPERAND, "json", nullptr}}},
    {"FlagGivenAValue", {"--json=yes"}, {{LONG_UNEXPECTED_VALUE, "--json=yes", nullptr}}},
    {"FlagGivenAnEmptyValue", {"--json="}, {{LONG_UNEXPECTED_VALUE, "--json=", nullptr}}},
    {"ShortFlagGivenAValue", {"-w=x"}, {{LONG_UNEXPECTED_VALUE, "-w=x", nullptr}}},
    {"AttachedValue", {"-Wall"}, {{ID_WARNING, "-Wall", "all"}}},
    {"AttachedValueWithDashes", {"-Wno-edge-blank"}, {{ID_WARNING, "-Wno-edge-blank", "no-edge-blank"}}},
    {"AttachedValueEmpty", {"-W"}, {{ID_WARNING, "-W", ""}}},
    {"AttachedValueKeepsEquals", {"-W=x"}, {{ID_WARNING, "-W=x", "=x"}}},
    {"ShorterRowThenLonger", {"--names"}, {{ID_NAMES, "--names", nullptr}}},
    {"ShorterRowWithItsValue", {"--name=x"}, {{ID_NAME, "--name=x", "x"}}},
    {"ShorterRowWithoutItsValue", {"--name"}, {{LONG_MISSING_VALUE, "--name", nullptr}}},
    {"LongerThanEveryRow", {"--namesake"}, {{LONG_UNKNOWN, "--namesake", nullptr}}},
    {"NoAbbreviation", {"--js"}, {{LONG_UNKNOWN, "--js", nullptr}}},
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
};
// clang-format on

class ReadLongOptionTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadLongOptionTest, ResultsArgumentsAndValues) {
  const ReadCase& c = GetParam();
  std::vector<const char*> argv{"xdclint"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  // The terminating null follows the convention of main and is left out of argc: for "--format"
  // and "json" the vector holds four entries and argc is 3.
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size() - 1);

  // The reader carries the position from call to call, so each case needs a fresh one.
  LongOptionReader reader;
  std::vector<Read> got;
  for (int result; (result = readLongOption(reader, argc, argv.data(), TABLE)) != LONG_DONE;) {
    // One argument a call, each the very string of the vector.
    ASSERT_LT(got.size(), c.args.size()) << "the reading does not end";
    // EXPECT_EQ on two char pointers compares addresses, not text. The 1 skips the program name:
    // with two results already in got, this one must be argv[3].
    EXPECT_EQ(reader.argument, argv[got.size() + 1]);
    got.push_back({result, reader.argument, reader.value});
  }
  // Fatal on a mismatch, since the loop below indexes expected by the positions of got.
  ASSERT_EQ(got.size(), c.expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("result " + std::to_string(i));
    EXPECT_EQ(got[i].result, c.expected[i].result);
    // Compared as text here, because the expected strings are separate literals whose addresses
    // need not match those in argv.
    EXPECT_STREQ(got[i].argument, c.expected[i].argument);
    // No value and an empty value are different results: "--json" must leave nullptr, while
    // "--format=" must give "".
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

INSTANTIATE_TEST_SUITE_P(Forms, ReadLongOptionTest, ::testing::ValuesIn(READ_CASES),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                           // The label becomes part of the test's name, so it must be unique among
                           // the cases and hold only letters, digits and underscores.
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace qorven
