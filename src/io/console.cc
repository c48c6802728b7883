#include "io/console.h"

#include <cerrno>

#include "io/platform.h"

namespace qorven {

void printSystemError(const Console& console, const char* path, int error) {
  if (path[0] == '\0') {
    std::fprintf(console.err, "%s\n", platformErrorText(error));
  } else {
    std::fprintf(console.err, "%s: %s\n", path, platformErrorText(error));
  }
}

void flushConsole(const Console& console) {
  std::fflush(console.out);
  std::fflush(console.err);
}

int finishConsole(const Console& console, const char* tool, int status) {
  errno = 0;
  if (std::fflush(console.out) == 0 && std::ferror(console.out) == 0) return status;
  // An error met by an earlier write may have left no errno behind.
  int error = errno != 0 ? errno : EIO;
  std::fprintf(console.err, "%s: cannot write to standard output: %s\n", tool,
               platformErrorText(error));
  return 1;
}

}  // namespace qorven
