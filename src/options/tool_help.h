// What a tool's --help and --version print, alike in the three tools: the
// help lines its option table carries, so that an option and its line are
// written in one place; and the answer to --help and --version themselves.
#ifndef QORVEN_OPTIONS_TOOL_HELP_H_
#define QORVEN_OPTIONS_TOOL_HELP_H_

#include <cstdio>

#include "options/long_options.h"

namespace qorven {

// Prints the help lines of the rows of `table` that have them, in the
// table's order, on `out`.
void printOptionHelp(const LongOption* table, std::FILE* out);

// The ids of --help and --version, the first two of every tool's options:
// --help prints the tool's usage, --version one line, "<tool> <version>",
// both on standard output, and the run ends there with success.
constexpr int HELP_OPTION = 0;
constexpr int VERSION_OPTION = 1;

// A tool as its --help and --version show it.
struct ToolHelp {
  const char* name;  // the first word of the version line
  void (*printUsage)(std::FILE* out);
};

// HELP_OPTION for the argument "--help", VERSION_OPTION for "--version",
// each given whole; -1 for any other.
int helpOrVersionWord(const char* argument);

// Prints what `option`, HELP_OPTION or VERSION_OPTION, asks of `tool` on
// `out`.
void answerHelpOrVersion(int option, const ToolHelp& tool, std::FILE* out);

}  // namespace qorven

#endif  // QORVEN_OPTIONS_TOOL_HELP_H_
