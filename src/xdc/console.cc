/*
 * Writes an errno value's text as one line to console.err, led by the path unless empty.
 */
#include "xdc/console.h"

#include <cstring>

namespace qorven {

void printSystemError(const Console& console, const char* path, int error) {
  if (path[0] == '\0') {
    std::fprintf(console.err, "%s\n", std::strerror(error));
  } else {
    std::fprintf(console.err, "%s: %s\n", path, std::strerror(error));
  }
}

}  // namespace qorven
