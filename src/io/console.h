// Where a run prints: its messages, and the system error lines of files that
// cannot be opened or read. The command uses standard output and standard
// error; tests hand in streams of their own.
#ifndef QORVEN_IO_CONSOLE_H_
#define QORVEN_IO_CONSOLE_H_

#include <cstdio>

namespace qorven {

struct Console {
  std::FILE* out;
  std::FILE* err;
};

// The console of a command's run: standard output and standard error.
// Where the two go to one file, pipe or device (`> log 2>&1`), standard
// output is flushed before each line of standard error, so that the lines
// stand in the order the run printed them, and standard error stays
// unbuffered, each call that prints on it one write; a terminal needs
// nothing of the kind, standard output being written a line at a time
// there. Called once, before anything is printed.
Console standardConsole();

// The system error line: the path, ": " and the platform's text for `error`;
// the text alone for an empty path.
void printSystemError(const Console& console, const char* path, int error);

// Writes out what the run has printed so far; a failure stays on the stream,
// and its reason is kept, for finishConsole to report.
void flushConsole(const Console& console);

// Ends a run of `tool` that would end with `status`: what it printed on the
// output stream must have been written, or the run fails, saying so on the
// error stream, as "<tool>: cannot write to standard output: <text>".
int finishConsole(const Console& console, const char* tool, int status);

}  // namespace qorven

#endif  // QORVEN_IO_CONSOLE_H_
