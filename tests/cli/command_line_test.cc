/*
 * Feeds argument lists to the command line and holds it to exact exit statuses, printed text and
 * effects on the output file. Most of the checks go through runInProcess, while the empty argument
 * vector goes straight to runCommandLine and the usage text is also read back from printUsage.
 * Together the tables fix an order of decisions: the scan stops at a missing argument or a
 * forbidden pair, reports unknown options and goes on, then lets help win, and only then counts
 * the file names. Where a table of cases shares one temporary directory, its rows reuse the same
 * paths, so a row can meet the file left by the row before unless the loop removes it.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace qorven {
namespace {

using test::runInProcess;
using test::usageText;

struct FailingRun {
  std::vector<std::string> args;
  std::string expected;  // all that is printed
};

// Compares the whole of the printed text, so a run that also printed the usage text or a second
// message would not pass. This is how callers show that the first error ends the run.
void expectEachFails(const std::vector<FailingRun>& runs) {
  for (const FailingRun& c : runs) {
    SCOPED_TRACE(c.expected);
    test::RunResult run = runInProcess(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.expected);
  }
}

// The text is the same as for -h, but the status is 1 here and 0 there.
TEST(CommandLine, NoArgumentsPrintsUsageAndFails) {
  test::RunResult run = runInProcess({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, usageText());
  EXPECT_EQ(run.err, "");
}

TEST(CommandLine, EmptyArgumentVectorIsNoArguments) {
  // With a count of 0 there is not even a program name to read, so the code under test must look
  // at the count before it uses argv[0].
  const char* argv[] = {nullptr};
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(runCommandLine(0, argv, Console{out, out}), 1);
  std::fclose(out);
}

// Help is acted on after the scan, not when -h is met: "-h -x" still reports -x and then prints
// the usage text. It comes before the file names are counted, so "-n -h" with three names succeeds
// although -n takes one.
TEST(CommandLine, HelpWinsOverEverythingButArgumentErrors) {
  test::TempDir dir;
  std::string out = dir.path("out");
  struct Case {
    std::vector<std::string> args;
    std::string expectedBeforeUsage;
  };
  const Case cases[] = {
      {{"-h"}, ""},
      {{"-H"}, ""},
      {{"-h", out}, ""},
      {{"-n", "-h", out, out, out}, ""},
      {{"-f", "-p", "-a", "App", "-h"}, ""},
      {{"-h", "-x"}, "QORVEN: Unknown option -x\nUse QORVEN -h for help\n"},
      {{"-b", "-h", "-z"}, "QORVEN: Unknown option -z\nUse QORVEN -h for help\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " ... " + std::to_string(c.args.size()));
    test::RunResult run = runInProcess(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.expectedBeforeUsage + usageText());
    EXPECT_FALSE(test::fileExists(out));
  }
}

// "--help" and "--version" are read whole wherever an option could begin and
// end the run there; any other spelling, or one the scanner takes as an
// argument or a file name, keeps the letter-by-letter reading.
TEST(CommandLine, HelpAndVersionAsWholeWords) {
  test::TempDir dir;
  std::string out = dir.path("out");
  const std::string usage = usageText();
  const std::string version = std::string("qorven ") + QORVEN_VERSION + "\n";
  const std::string unknown = "Use QORVEN -h for help\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string expected;
    // Whether the output file must exist after the run.
    bool written;
  };
  // In "--versions" the first dash opens the cluster and the rest is read letter by letter. The
  // second dash, v, e, r, s, i, o and the last s are unknown, while n is a real option, which
  // makes eight messages and a written file. In "-n--help" the h is found among the letters, so
  // the usage text follows the four messages.
  const Case cases[] = {
      {{"--help"}, 0, usage, false},
      {{"--version"}, 0, version, false},
      {{"--version", out}, 0, version, false},
      {{"--help", "-n", "-u", out}, 0, usage, false},
      {{"-n", "--version", out}, 0, version, false},
      {{"-p", "--help", "-x", out, out}, 0, usage, false},
      {{"-x", "--version", out}, 0, "QORVEN: Unknown option -x\n" + unknown + version, false},
      // Not read whole: a file name, an argument of -a, a longer word.
      {{out, "--help"}, 1, "QORVEN: Missing output file name\n", false},
      {{"-a", "--version", out}, 1, "QORVEN: Option -a requires an argument\n", false},
      {{"-a--version", out}, 0, "", true},
      {{"--versions", out},
       0,
       "QORVEN: Unknown option --\n" + unknown + "QORVEN: Unknown option -v\n" + unknown +
           "QORVEN: Unknown option -e\n" + unknown + "QORVEN: Unknown option -r\n" + unknown +
           "QORVEN: Unknown option -s\n" + unknown + "QORVEN: Unknown option -i\n" + unknown +
           "QORVEN: Unknown option -o\n" + unknown + "QORVEN: Unknown option -s\n" + unknown,
       true},
      {{"-n--help", out},
       0,
       "QORVEN: Unknown option --\n" + unknown + "QORVEN: Unknown option --\n" + unknown +
           "QORVEN: Unknown option -e\n" + unknown + "QORVEN: Unknown option -l\n" + unknown +
           usage,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " ... " + std::to_string(c.args.size()));
    test::RunResult run = runInProcess(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::fileExists(out), c.written);
    // Clears the path for the next row; otherwise a file from a row that writes would make a later
    // row that must not write fail.
    std::remove(out.c_str());
  }
}

// A word that begins with a dash is not taken as the separate argument of -a, so "-a -n out" fails
// at -a. The message repeats the letter in the case it was typed, as "-A" shows.
TEST(CommandLine, ArgumentErrorsEndTheRunBeforeHelp) {
  expectEachFails({
      {{"-a"}, "QORVEN: Option -a requires an argument\n"},
      {{"-h", "-A"}, "QORVEN: Option -A requires an argument\n"},
      {{"-a", "-n", "out"}, "QORVEN: Option -a requires an argument\n"},
      {{"-:", "out"}, "QORVEN: Option -: requires an argument\n"},
      {{"-h", "-n", "-u"}, "QORVEN: -u cannot be used with -n\n"},
  });
}

// Every forbidden pair, given in both orders: the message names the later
// option first, and the run stops before anything is written.
TEST(CommandLine, ForbiddenPairsFromBothSides) {
  // The messages are matched to the letter, including the two for -u followed by -b or -n, which
  // have no colon after QORVEN.
  struct Case {
    const char* first;
    const char* second;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {"-u", "-b", "QORVEN -b cannot be used with -u\n"},
      {"-b", "-u", "QORVEN: -u cannot be used with -b\n"},
      {"-n", "-b", "QORVEN: -b cannot be used with -n\n"},
      {"-b", "-n", "QORVEN: -n cannot be used with -b\n"},
      {"-f", "-b", "QORVEN: -b cannot be used with -f\n"},
      {"-b", "-f", "QORVEN: -f cannot be used with -b\n"},
      {"-d", "-b", "QORVEN: -b cannot be used with -d\n"},
      {"-b", "-d", "QORVEN: -d cannot be used with -b\n"},
      {"-n", "-d", "QORVEN: -d cannot be used with -n\n"},
      {"-d", "-n", "QORVEN: -n cannot be used with -d\n"},
      {"-f", "-d", "QORVEN: -d cannot be used with -f\n"},
      {"-d", "-f", "QORVEN: -f cannot be used with -d\n"},
      {"-n", "-f", "QORVEN: -f cannot be used with -n\n"},
      {"-f", "-n", "QORVEN: -n cannot be used with -f\n"},
      {"-u", "-n", "QORVEN -n cannot be used with -u\n"},
      {"-n", "-u", "QORVEN: -u cannot be used with -n\n"},
      {"-u", "-p", "QORVEN: -p cannot be used with -u\n"},
      {"-p", "-u", "QORVEN: -u cannot be used with -p\n"},
  };
  // clang-format on
  test::TempDir dir;
  std::string out = dir.path("out");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    // Three spellings of each pair: separate words, one cluster ("-u" and "-b" give "-ub", the +1
    // skipping the second dash), and apart with other options around them. In the last, -x is
    // unknown but must not be reported, which shows that the scan stops at the conflict.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{c.first, c.second, out, out},
          std::vector<std::string>{std::string(c.first) + (c.second + 1), out, out},
          std::vector<std::string>{c.first, "-a", "App", c.second, "-x", "in", out}}) {
      test::RunResult run = runInProcess(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, c.expected);
      EXPECT_FALSE(test::fileExists(out));
    }
  }
}

// -b conflicts with both -u and -f, yet the message names -u whichever of the two came first. The
// order of the tests decides, not the order of the words.
TEST(CommandLine, ConflictTestsRunInTheirOrder) {
  // With two earlier conflicting options set, the first test in order wins.
  expectEachFails({
      {{"-u", "-f", "-b"}, "QORVEN -b cannot be used with -u\n"},
      {{"-f", "-u", "-b"}, "QORVEN -b cannot be used with -u\n"},
      {{"-p", "-n", "-u"}, "QORVEN: -u cannot be used with -p\n"},
      {{"-u", "-f", "-n"}, "QORVEN -n cannot be used with -u\n"},
  });
}

TEST(CommandLine, RepeatsAndAllowedCombinationsAreNoConflict) {
  test::TempDir dir;
  std::string in = dir.path("in");
  std::string out = dir.path("out");
  // The rows with -f or -d read this list, so it must exist before they run.
  test::writeFile(in, "Foo\n");
  const std::vector<std::vector<std::string>> allowed = {
      {"-n", "-n", out},     {"-p", "-n", out},      {"-n", "-p", out},
      {"-p", "-f", in, out}, {"-u", "-f", in, out},  {"-f", "-u", in, out},
      {"-p", "-b", out},     {"-b", "-p", out},      {"-p", "-d", in, out},
      {"-d", "-u", in, out}, {"-u", "-d", in, out},  {"-a", "A", "-a", "B", out},
      {"-bbb", out},         {"-ff", "-F", in, out},
  };
  for (const auto& args : allowed) {
    // Reads two words, so every row needs at least two.
    SCOPED_TRACE(args[0] + " " + args[1]);
    test::RunResult run = runInProcess(args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// An unknown letter does not undo its neighbours: "-nx" still writes the 128 bytes of -n, where a
// run without -n writes 32. A byte above 127 must come back unchanged in the message.
TEST(CommandLine, UnknownOptionsAreReportedAndTheRunGoesOn) {
  test::TempDir dir;
  std::string out = dir.path("out");
  struct Case {
    std::vector<std::string> args;
    std::string expected;
    std::size_t fileSize;
  };
  const std::string hint = "Use QORVEN -h for help\n";
  const Case cases[] = {
      {{"-x", out}, "QORVEN: Unknown option -x\n" + hint, 32},
      {{"-nx", out}, "QORVEN: Unknown option -x\n" + hint, 128},
      {{"--", out}, "QORVEN: Unknown option --\n" + hint, 32},
      {{"-xy", "-z", out},
       "QORVEN: Unknown option -x\n" + hint + "QORVEN: Unknown option -y\n" + hint +
           "QORVEN: Unknown option -z\n" + hint,
       32},
      {{"-\xE9", out}, "QORVEN: Unknown option -\xE9\n" + hint, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    test::RunResult run = runInProcess(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.expected);
    EXPECT_EQ(test::readFile(out).size(), c.fileSize);
  }
}

// -f and -d take exactly two names, the other modes exactly one. Options end at the first name, so
// in "a -n" the -n counts as a second name, and "-" and the empty string count as names too.
TEST(CommandLine, PositionalCountMustFitTheMode) {
  test::TempDir dir;
  std::string a = dir.path("a");
  std::string b = dir.path("b");
  const std::string missingOutput = "QORVEN: Missing output file name\n";
  const std::string missingEither = "QORVEN: Input file name or output file name missing\n";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"-n"}, missingOutput},          {{"-n", a, b}, missingOutput},
      {{"-b"}, missingOutput},          {{"-b", a, b}, missingOutput},
      {{"-p"}, missingOutput},          {{"-u", a, b}, missingOutput},
      {{"-a", "App"}, missingOutput},   {{a, "-n"}, missingOutput},
      {{"-", a}, missingOutput},        {{"", a}, missingOutput},
      {{"-f", a}, missingEither},       {{"-f"}, missingEither},
      {{"-f", a, b, b}, missingEither}, {{"-d", a}, missingEither},
      {{"-d", a, b, b}, missingEither},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " with " + std::to_string(c.args.size()) + " arguments");
    test::RunResult run = runInProcess(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.expected);
    // The count is checked before any file is opened for writing, so neither name may come into
    // being.
    EXPECT_FALSE(test::fileExists(a));
    EXPECT_FALSE(test::fileExists(b));
  }
}

TEST(CommandLine, CaseFoldingAndArgumentFormsGiveTheSameFile) {
  test::TempDir dir;
  // Runs each command line, its last word standing for the output, and
  // returns the one file they must all have written.
  auto sameFile = [&](const std::vector<std::vector<std::string>>& forms) {
    test::Bytes first;
    for (const auto& args : forms) {
      std::vector<std::string> withPath = args;
      withPath.back() = dir.path("out");
      EXPECT_EQ(runInProcess(withPath).status, 0);
      test::Bytes file = test::readFile(dir.path("out"));
      // The first file read becomes the reference for the forms after it.
      if (first.empty()) first = file;
      EXPECT_EQ(file, first);
    }
    return first;
  };
  sameFile({{"-p", "-n", "X"}, {"-pn", "X"}, {"-NP", "X"}, {"-P", "-N", "X"}});
  test::Bytes named = sameFile({{"-aFoo", "X"},
                                {"-a", "Foo", "X"},
                                {"-A", "Foo", "X"},
                                {"-AFoo", "X"},
                                {"-a", "Bar", "-aFoo", "X"}});
  // The explicit length 4 keeps the closing zero byte in the comparison. The last form gives -a
  // twice, so matching the others also shows that the later name, Foo, replaces Bar.
  EXPECT_EQ(std::string(named.end() - 4, named.end()), std::string("Foo\0", 4));
}

TEST(CommandLine, UsageTextByteForByte) {
  std::FILE* out = std::tmpfile();
  printUsage(out);
  // Goes back to the start, since the stream stands at the end of what was just written.
  std::rewind(out);
  std::string text;
  // c is an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  EXPECT_EQ(text, usageText());
}

// The usage text is a fixed block beside the option table, not made from it:
// an option added to the table must get its line there too. Each letter but
// -h, which asks for the text, begins a line of its own ("-a AppName => ...").
TEST(CommandLine, UsageTextNamesEveryOptionOfTheTable) {
  std::FILE* out = std::tmpfile();
  printUsage(out);
  std::rewind(out);
  // The leading newline lets an option on the very first line match the "\n-" search below.
  std::string text = "\n";
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  std::string letters;
  for (const char* at = OPTION_STRING; *at != '\0'; ++at) {
    // Keeps lower-case letters only, so other characters in the string are not looked up as
    // options.
    if (*at >= 'a' && *at <= 'z' && *at != 'h') letters += *at;
  }
  // Guards the loop below, which would pass without checking anything if no letters had been
  // collected.
  EXPECT_NE(letters.find('n'), std::string::npos);
  for (char letter : letters) {
    EXPECT_NE(text.find(std::string("\n-") + letter + " "), std::string::npos) << "-" << letter;
  }
}

}  // namespace
}  // namespace qorven
