#include "options/tool_help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qorven {
namespace {

// Only the two words, whole and as typed, are --help and --version; what
// begins them or differs in case is left to the tool's own reading.
TEST(ToolHelp, HelpAndVersionAreTheWholeWords) {
  struct Case {
    const char* argument;
    int option;
  };
  const Case cases[] = {
      {"--help", HELP_OPTION},
      {"--version", VERSION_OPTION},
      {"--hel", -1},
      {"--helpx", -1},
      {"--versions", -1},
      {"--help=x", -1},
      {"-help", -1},
      {"--Help", -1},
      {"-h", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(helpOrVersionWord(c.argument), c.option);
  }
}

void printSample(std::FILE* out) { std::fputs("usage: sample\n", out); }

std::string answered(int option, const LongOption* table = nullptr) {
  std::FILE* out = std::tmpfile();
  if (table != nullptr) {
    printOptionHelp(table, out);
  } else {
    answerHelpOrVersion(option, ToolHelp{"sample", printSample}, out);
  }
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

// The answer is the tool's usage or its one version line; the help lines
// of a table come in its order, a row without one adding nothing.
TEST(ToolHelp, AnswersAndHelpLines) {
  EXPECT_EQ(answered(HELP_OPTION), "usage: sample\n");
  EXPECT_EQ(answered(VERSION_OPTION), std::string("sample ") + QORVEN_VERSION + "\n");
  constexpr LongOption TABLE[] = {
      {"--zeta", LONG_FLAG, 2, "  --zeta  last by name, first shown\n"},
      {"-h", LONG_FLAG, HELP_OPTION},
      {"--help", LONG_FLAG, HELP_OPTION, "  -h, --help  this\n"},
      {nullptr, LONG_FLAG, 0},
  };
  EXPECT_EQ(answered(0, TABLE), "  --zeta  last by name, first shown\n  -h, --help  this\n");
}

}  // namespace
}  // namespace qorven
