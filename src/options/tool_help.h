// What a tool's --help shows of its options: the help lines its option table
// carries, so that an option and its line are written in one place.
#ifndef QORVEN_OPTIONS_TOOL_HELP_H_
#define QORVEN_OPTIONS_TOOL_HELP_H_

#include <cstdio>

#include "options/long_options.h"

namespace qorven {

// Prints the help lines of the rows of `table` that have them, in the
// table's order, on `out`.
void printOptionHelp(const LongOption* table, std::FILE* out);

}  // namespace qorven

#endif  // QORVEN_OPTIONS_TOOL_HELP_H_
