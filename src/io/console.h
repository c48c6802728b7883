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
