// The entry point of xdcdump.
#include <cstdio>

#include "xdcdump/xdcdump.h"

#ifdef _WIN32
#include "io/command_entry.h"

int wmain(int argc, wchar_t* wide[]) {
  return qorven::platformRunCommand(
      argc, wide,
      {qorven::runXdcdump,
       "xdcdump: argument %d is not valid Unicode text (an unpaired surrogate) "
       "(xdcdump -h shows the usage)\n",
       false, qorven::XDCDUMP_USAGE});
}
#else
int main(int argc, char* argv[]) {
  return qorven::runXdcdump(argc, argv, qorven::standardConsole());
}
#endif
