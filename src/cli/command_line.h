// The command line of qorven: options, their conflicts, the usage text and
// the table of modes that picks the generator to run.
//
//   qorven [options] [InputFile] OutputFile
//
// Option letters are folded to lower case; messages show them as typed. The
// mode options -n, -f, -b and -d exclude one another; with none of them the
// default mode writes the file of -p, -u, -a or of no option at all.
#ifndef QORVEN_CLI_COMMAND_LINE_H_
#define QORVEN_CLI_COMMAND_LINE_H_

#include <cstdio>

#include "cli/option_flags.h"
#include "xdc/console.h"

namespace qorven {

// Letters of both cases; only -a takes an argument.
constexpr const char* OPTION_STRING = ":PpDdHhUuNnFfbBA:a:";

constexpr const char* MSG_MISSING_ARGUMENT = "QORVEN: Option -%c requires an argument\n";
constexpr const char* MSG_UNKNOWN_OPTION = "QORVEN: Unknown option -%c\n";
constexpr const char* MSG_HELP_HINT = "Use QORVEN -h for help\n";
constexpr const char* MSG_MISSING_OUTPUT = "QORVEN: Missing output file name\n";
constexpr const char* MSG_MISSING_INPUT_OR_OUTPUT =
    "QORVEN: Input file name or output file name missing\n";

void printUsage(std::FILE* out);

// Runs the mode that `flags` select with the `count` positional arguments and
// returns the exit status.
int dispatchMode(OptionFlags flags, int count, const char* const positional[],
                 const char* applicationName, const Console& console);

// One whole run of the command, as from the process entry; returns the exit
// status. Nothing is kept between runs.
int runCommandLine(int argc, const char* const argv[], const Console& console);

}  // namespace qorven

#endif  // QORVEN_CLI_COMMAND_LINE_H_
