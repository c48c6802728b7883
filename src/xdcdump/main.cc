// The entry point of xdcdump.
#include <cstdio>

#include "xdcdump/xdcdump.h"

#ifdef _WIN32
#include "io/platform.h"

// The arguments as UTF-8, as for qorven: paths reach the wide calls whole,
// and the names shown are the ones given.
int wmain(int argc, wchar_t* wide[]) {
  qorven::platformStartConsole();
  char** argv = nullptr;
  int unconvertible = 0;
  if (qorven::platformUtf8Arguments(argc, wide, &argv, &unconvertible) != 0) {
    std::fprintf(stderr,
                 "xdcdump: argument %d is not valid Unicode text (an unpaired surrogate) "
                 "(xdcdump -h shows the usage)\n",
                 unconvertible);
    return qorven::XDCDUMP_USAGE;
  }
  return qorven::runXdcdump(argc, argv, qorven::Console{stdout, stderr});
}
#else
int main(int argc, char* argv[]) {
  return qorven::runXdcdump(argc, argv, qorven::Console{stdout, stderr});
}
#endif
