// xdcdump: prints what an XDC data file holds, and every inconsistency in
// it, as text or as one JSON document.
//
//   xdcdump [--json] FILE
//
// Exit status: 0 for a valid file, 1 for an invalid or unreadable one, 2 for
// a usage error.
#ifndef QORVEN_XDCDUMP_XDCDUMP_H_
#define QORVEN_XDCDUMP_XDCDUMP_H_

#include "io/console.h"

namespace qorven {

constexpr int XDCDUMP_VALID = 0;
constexpr int XDCDUMP_INVALID = 1;
constexpr int XDCDUMP_USAGE = 2;

// One run of the command with its argument vector; returns the exit status.
int runXdcdump(int argc, const char* const argv[], const Console& console);

}  // namespace qorven

#endif  // QORVEN_XDCDUMP_XDCDUMP_H_
