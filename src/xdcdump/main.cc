// The entry point of xdcdump.
#include <cstdio>

#include "xdcdump/xdcdump.h"

int main(int argc, char* argv[]) {
  return qorven::runXdcdump(argc, argv, qorven::Console{stdout, stderr});
}
