// The command line of qorven: options, their conflicts, the usage text, the
// table of modes that picks the generator to run, and every message the
// command prints.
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
#include "io/console.h"

namespace qorven {

// The scanner's option string, made from the table of options: both cases
// of every letter, and ":" after the one that takes an argument.
extern const char* const OPTION_STRING;

void printUsage(std::FILE* out);

// One whole run of the command, as from the process entry; returns the exit
// status. Nothing is kept between runs.
int runCommandLine(int argc, const char* const argv[], const Console& console);

}  // namespace qorven

#endif  // QORVEN_CLI_COMMAND_LINE_H_
