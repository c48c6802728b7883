// xdclint: checks API lists as qorven reads them and reports, in the form
// compilers use, each line that gives a name nobody meant.
//
//   xdclint [-W<kind> | -Wno-<kind> | -w | --names | --fix | --format=gcc|json|sarif|github |
//            --column-unit=display|byte | --color=auto|always|never | --max-warnings=N] LIST...
//
// Exit status: 0 when no list gave a warning, 1 when one did, 2 when a list
// could not be read or checked to its end, or not fixed under --fix, the
// command line is wrong, or what was found could not be written.
#ifndef QORVEN_XDCLINT_XDCLINT_H_
#define QORVEN_XDCLINT_XDCLINT_H_

#include "io/console.h"

namespace qorven {

constexpr int XDCLINT_CLEAN = 0;
constexpr int XDCLINT_WARNED = 1;
constexpr int XDCLINT_FAILED = 2;

// One run of the command with its argument vector; returns the exit status.
int runXdclint(int argc, const char* const argv[], const Console& console);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_XDCLINT_H_
