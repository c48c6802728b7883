// The entry point of qorven: one run of the command line, whose result is the
// exit status.
#include <cstdio>

#include "cli/command_line.h"

#ifdef _WIN32
#include "io/platform.h"

// Windows hands the arguments over as UTF-16: they become UTF-8 here, once,
// so that a name given with -a is stored as the same bytes as on every other
// platform and every path reaches the wide calls whole. An argument that is
// no text at all is refused before any file is touched.
int wmain(int argc, wchar_t* wide[]) {
  qorven::platformStartConsole();
  char** argv = nullptr;
  int unconvertible = 0;
  if (qorven::platformUtf8Arguments(argc, wide, &argv, &unconvertible) != 0) {
    std::printf("QORVEN: Argument %d is not valid Unicode text (an unpaired surrogate)\n",
                unconvertible);
    return 1;
  }
  return qorven::runCommandLine(argc, argv, qorven::Console{stdout, stderr});
}
#else
int main(int argc, char* argv[]) {
  return qorven::runCommandLine(argc, argv, qorven::Console{stdout, stderr});
}
#endif
