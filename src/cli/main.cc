// The entry point of qorven: one run of the command line, whose result is the
// exit status.
#include <cstdio>

#include "cli/command_line.h"

#ifdef _WIN32
#include "io/command_entry.h"

int wmain(int argc, wchar_t* wide[]) {
  return qorven::platformRunCommand(
      argc, wide,
      {qorven::runCommandLine,
       "QORVEN: Argument %d is not valid Unicode text (an unpaired surrogate)\n", true, 1});
}
#else
int main(int argc, char* argv[]) {
  return qorven::runCommandLine(argc, argv, qorven::standardConsole());
}
#endif
