// The entry point of xdclint.
#include <cstdio>

#include "xdclint/xdclint.h"

#ifdef _WIN32
#include "io/platform.h"

// The arguments as UTF-8, as for qorven: a list's path reaches the wide
// calls whole, and the path shown in a warning is the one given.
int wmain(int argc, wchar_t* wide[]) {
  qorven::platformStartConsole();
  char** argv = nullptr;
  int unconvertible = 0;
  if (qorven::platformUtf8Arguments(argc, wide, &argv, &unconvertible) != 0) {
    std::fprintf(stderr,
                 "xdclint: argument %d is not valid Unicode text (an unpaired surrogate) "
                 "(xdclint -h shows the usage)\n",
                 unconvertible);
    return qorven::XDCLINT_FAILED;
  }
  return qorven::runXdclint(argc, argv, qorven::Console{stdout, stderr});
}
#else
int main(int argc, char* argv[]) {
  return qorven::runXdclint(argc, argv, qorven::Console{stdout, stderr});
}
#endif
