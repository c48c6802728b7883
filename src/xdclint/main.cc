// The entry point of xdclint.
#include <cstdio>

#include "xdclint/xdclint.h"

#ifdef _WIN32
#include "io/command_entry.h"

// Windows passes the arguments as wide strings, so runXdclint goes through platformRunCommand,
// along with the message for an argument holding an unpaired surrogate.
int wmain(int argc, wchar_t* wide[]) {
  return qorven::platformRunCommand(
      argc, wide,
      {qorven::runXdclint,
       "xdclint: argument %d is not valid Unicode text (an unpaired surrogate) "
       "(xdclint -h shows the usage)\n",
       false, qorven::XDCLINT_FAILED});
}
#else
// Elsewhere the argument bytes reach runXdclint as they came, unconverted.
int main(int argc, char* argv[]) {
  return qorven::runXdclint(argc, argv, qorven::standardConsole());
}
#endif
