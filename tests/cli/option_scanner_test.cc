/*
 * Scans hand-built argument vectors with scanOption and checks each result together with the
 * fields it leaves in the OptionScanner. A scan starts with a new scanner, which then goes to
 * every further call on the same vector, until SCAN_END comes back. The table cases go through one
 * parameterised test that records the results first and compares them afterwards. The single tests
 * hold what the table cannot show: the option string itself, the identity of the argument pointer,
 * very long clusters and the limit set by argc.
 */
#include "cli/option_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace qorven {
namespace {

// One scanner result: what scanOption returned, optionChar, optionArgument.
struct Scanned {
  // The letter itself when it is known, ':' when its argument is missing, '?' when it is unknown.
  int result;
  // Names the letter the result is about, which ':' and '?' alone do not: "-A" with nothing after
  // it gives ':' here with 'A'. It is a signed value, so the byte 0xE9 (233) comes back as 233 -
  // 256 = -23.
  int optionChar;
  // An empty argument is "" and not nullptr, so "-a" followed by "" still counts as a name given.
  const char* argument;  // nullptr for none
};

struct ScanCase {
  const char* label;
  std::vector<const char*> args;  // after the program name
  std::vector<Scanned> expected;  // every result before SCAN_END
  // Counts the program name as entry 0: for "-a", "Foo", "out" it is 3. With nothing after the
  // options it equals argc.
  int firstPositional;            // optionIndex once the scan has ended
};

// GoogleTest finds this by its name and argument type; without it a failing case would be shown as
// raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.label; }

const char* const LONG_NAME = "a-name-longer-than-anything";

// clang-format off
const ScanCase SCAN_CASES[] = {
    {"NoOptions", {"out"}, {}, 1},
    {"OneLetter", {"-n", "out"}, {{'n', 'n', nullptr}}, 2},
    {"UpperCaseComesBackAsTyped", {"-N", "OUT"}, {{'N', 'N', nullptr}}, 2},
    {"Cluster", {"-pn", "out"}, {{'p', 'p', nullptr}, {'n', 'n', nullptr}}, 2},
    {"SeparateLetters", {"-p", "-n", "out"}, {{'p', 'p', nullptr}, {'n', 'n', nullptr}}, 3},
    {"AttachedArgument", {"-aFoo", "out"}, {{'a', 'a', "Foo"}}, 2},
    {"SeparateArgument", {"-a", "Foo", "out"}, {{'a', 'a', "Foo"}}, 3},
    {"UpperCaseArgumentLetter", {"-A", "Foo", "out"}, {{'A', 'A', "Foo"}}, 3},
    {"ArgumentAfterCluster", {"-paFoo", "out"}, {{'p', 'p', nullptr}, {'a', 'a', "Foo"}}, 2},
    {"ClusterEndingInArgumentLetter", {"-pa", "Foo", "out"},
     {{'p', 'p', nullptr}, {'a', 'a', "Foo"}}, 3},
    {"AttachedArgumentMayHoldADash", {"-a-n", "out"}, {{'a', 'a', "-n"}}, 2},
    {"EmptySeparateArgumentIsAName", {"-a", "", "out"}, {{'a', 'a', ""}}, 3},
    {"LongArgument", {"-a", LONG_NAME, "out"}, {{'a', 'a', LONG_NAME}}, 3},
    {"ArgumentMissingAtTheEnd", {"-a"}, {{':', 'a', nullptr}}, 2},
    {"UpperCaseArgumentMissing", {"-A"}, {{':', 'A', nullptr}}, 2},
    {"SeparateArgumentMayNotBeginWithDash", {"-a", "-n", "out"},
     {{':', 'a', nullptr}, {'n', 'n', nullptr}}, 3},
    {"UnknownLetter", {"-x", "out"}, {{'?', 'x', nullptr}}, 2},
    {"UnknownInsideCluster", {"-nxp", "out"},
     {{'n', 'n', nullptr}, {'?', 'x', nullptr}, {'p', 'p', nullptr}}, 2},
    {"UnknownAtTheEnd", {"-x"}, {{'?', 'x', nullptr}}, 2},
    {"ByteAboveAsciiIsSignExtended", {"-\xE9", "out"}, {{'?', -23, nullptr}}, 2},
    {"ColonIsALetterWithoutArgument", {"-:", "out"}, {{':', ':', nullptr}}, 2},
    {"DoubleDashIsAnUnknownDash", {"--", "out"}, {{'?', '-', nullptr}}, 2},
    {"DoubleDashThenOptions", {"--", "-n", "out"}, {{'?', '-', nullptr}, {'n', 'n', nullptr}}, 3},
    {"LoneDashEndsTheOptions", {"-", "out"}, {}, 1},
    {"LoneDashAfterAnOption", {"-n", "-", "out"}, {{'n', 'n', nullptr}}, 2},
    {"EmptyArgumentEndsTheOptions", {"", "-n"}, {}, 1},
    {"FileNameEndsTheOptions", {"out", "-n"}, {}, 1},
    {"OptionsAfterAFileNameArePositional", {"-p", "in", "-n", "out"}, {{'p', 'p', nullptr}}, 2},
    {"RepeatedLetter", {"-nn", "-n"}, {{'n', 'n', nullptr}, {'n', 'n', nullptr}, {'n', 'n', nullptr}}, 3},
    {"NothingAfterTheOptions", {"-n"}, {{'n', 'n', nullptr}}, 2},
    {"HelpLetters", {"-hH", "x"}, {{'h', 'h', nullptr}, {'H', 'H', nullptr}}, 2},
};
// clang-format on

class ScanOptionTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanOptionTest, ResultsArgumentsAndFirstPositional) {
  const ScanCase& c = GetParam();
  std::vector<const char*> argv{"qorven"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  // Ends the vector as main's argv ends, and argc leaves it out: "-n", "out" makes four entries
  // and an argc of 3.
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size() - 1);

  OptionScanner scanner;
  std::vector<Scanned> got;
  for (int result; (result = scanOption(scanner, argc, argv.data(), OPTION_STRING)) != SCAN_END;) {
    // Copied at once, because the next call reuses the same scanner fields.
    got.push_back({result, scanner.optionChar, scanner.optionArgument});
    // Far above the three results of the longest case, so only a scan that fails to advance gets
    // here.
    ASSERT_LE(got.size(), 64u) << "the scan does not end";
  }
  // Must stop the test on a mismatch, since the loop below indexes both vectors by the size of
  // one.
  ASSERT_EQ(got.size(), c.expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("result " + std::to_string(i));
    EXPECT_EQ(got[i].result, c.expected[i].result);
    EXPECT_EQ(got[i].optionChar, c.expected[i].optionChar);
    if (c.expected[i].argument == nullptr) {
      EXPECT_EQ(got[i].argument, nullptr);
    } else {
      ASSERT_NE(got[i].argument, nullptr);
      EXPECT_STREQ(got[i].argument, c.expected[i].argument);
    }
  }
  // Read only after SCAN_END; where the index stands in the middle of a cluster is not checked.
  EXPECT_EQ(scanner.optionIndex, c.firstPositional);
  // Once ended, the scan stays ended.
  EXPECT_EQ(scanOption(scanner, argc, argv.data(), OPTION_STRING), SCAN_END);
}

INSTANTIATE_TEST_SUITE_P(Forms, ScanOptionTest, ::testing::ValuesIn(SCAN_CASES),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                           // The label becomes part of the test name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.label);
                         });

TEST(ScanOption, OptionStringFromTheTableOfOptions) {
  // Both cases of every letter, ":" first and after the letters that take
  // an argument.
  EXPECT_STREQ(OPTION_STRING, ":PpDdHhUuNnFfbBA:a:");
}

TEST(ScanOption, ArgumentIsAReferenceIntoTheVector) {
  const char* argv[] = {"qorven", "-a", "Foo", "out", nullptr};
  OptionScanner scanner;
  ASSERT_EQ(scanOption(scanner, 4, argv, OPTION_STRING), 'a');
  // Compares addresses, not text: the argument is not copied, so it lives only as long as the
  // vector's strings.
  EXPECT_EQ(scanner.optionArgument, argv[2]);
}

TEST(ScanOption, ClustersOfAnyLengthScanLikeSeparateLetters) {
  // The lengths lie on both sides of 256, where a position kept in eight bits would wrap to 0.
  for (std::size_t letters : {253u, 254u, 255u, 256u, 511u, 1000u}) {
    SCOPED_TRACE(letters);
    // Built in place rather than as "-" + std::string(...): g++ 12 at -O2
    // sees the concatenation's memcpy as overlapping (a false -Wrestrict).
    std::string cluster(letters + 1, 'p');
    cluster[0] = '-';
    // The dash takes index 0, so the letters run from 1 to this index: 253 letters make a string
    // of 254 characters.
    cluster[letters] = 'n';  // the last letter differs, to see it is reached
    const char* argv[] = {"qorven", cluster.c_str(), "out", nullptr};
    OptionScanner scanner;
    std::size_t count = 0;
    int last = 0;
    for (int result; (result = scanOption(scanner, 3, argv, OPTION_STRING)) != SCAN_END;) {
      last = result;
      // Stops a scan that repeats letters; one that ends too early is caught by the equality after
      // the loop.
      ASSERT_LE(++count, letters);
    }
    EXPECT_EQ(count, letters);
    EXPECT_EQ(last, 'n');
    EXPECT_EQ(scanner.optionIndex, 2);
  }
}

TEST(ScanOption, ArgumentCountBoundsTheScan) {
  // Entries past argc are not looked at, even when the vector goes on.
  const char* argv[] = {"qorven", "-n", "-a", "Foo", nullptr};
  OptionScanner scanner;
  EXPECT_EQ(scanOption(scanner, 3, argv, OPTION_STRING), 'n');
  // With an argc of 3 the scan covers "qorven", "-n" and "-a". "Foo" lies right behind, so a
  // scanner that trusted the vector instead of argc would return 'a' here.
  EXPECT_EQ(scanOption(scanner, 3, argv, OPTION_STRING), SCAN_MISSING_ARGUMENT);
  EXPECT_EQ(scanOption(scanner, 3, argv, OPTION_STRING), SCAN_END);
}

}  // namespace
}  // namespace qorven
