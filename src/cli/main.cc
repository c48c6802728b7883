// The entry point of qorven: one run of the command line, whose result is the
// exit status.
#include <cstdio>

#include "cli/command_line.h"

int main(int argc, char* argv[]) {
  return qorven::runCommandLine(argc, argv, qorven::Console{stdout, stderr});
}
