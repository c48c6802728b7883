// How a command's run starts where main is handed no UTF-8: on Windows,
// whose commands take their arguments as UTF-16 (wmain), the three main.cc
// hand them to platformRunCommand. Elsewhere main runs the command itself.
#ifndef QORVEN_IO_COMMAND_ENTRY_H_
#define QORVEN_IO_COMMAND_ENTRY_H_

#include "io/console.h"

namespace qorven {

#ifdef _WIN32
// A command's run from its arguments, as main hands them over elsewhere.
using CommandRun = int (*)(int argc, const char* const argv[], const Console& console);

// What a command's wmain does: has a console that standard output or
// standard error writes to show the commands' UTF-8 as text for the run
// (a file or a pipe takes the bytes unchanged), turns the UTF-16 arguments
// into the UTF-8 that every other platform hands to main, once, so that
// every path reaches the wide calls whole and a name is stored as the same
// bytes everywhere, and runs the command with them. An argument that is no
// valid UTF-16 (an unpaired surrogate) is refused before any file is
// touched: `refusal`, a format whose %d is the argument's index, goes to
// standard output when `refusalOnOutput`, else to standard error, and the
// run ends with `refusalStatus`.
struct CommandEntry {
  CommandRun run;
  const char* refusal;
  bool refusalOnOutput;
  int refusalStatus;
};

int platformRunCommand(int argc, wchar_t* wide[], const CommandEntry& entry);
#endif

}  // namespace qorven

#endif  // QORVEN_IO_COMMAND_ENTRY_H_
