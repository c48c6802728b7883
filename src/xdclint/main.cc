// The entry point of xdclint.
#include <cstdio>

#include "xdclint/xdclint.h"

int main(int argc, char* argv[]) {
  return qorven::runXdclint(argc, argv, qorven::Console{stdout, stderr});
}
