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

namespace {

// The reason a flush of the output stream failed before the end of the run:
// the stream keeps only a flag, and errno is long overwritten by then.
std::FILE* failedStream = nullptr;
int failedStreamError = 0;

}  // namespace

void flushConsole(const Console& console) {
  errno = 0;
  if (std::fflush(console.out) != 0 && failedStream != console.out && errno != 0) {
    failedStream = console.out;
    failedStreamError = errno;
  }
  std::fflush(console.err);
}

int finishConsole(const Console& console, const char* tool, int status) {
  int earlier = failedStream == console.out ? failedStreamError : 0;
  failedStream = nullptr;
  failedStreamError = 0;
  errno = 0;
  if (std::fflush(console.out) == 0 && std::ferror(console.out) == 0) return status;
  // An error met by an earlier write may have left no errno behind.
  int error = errno != 0 ? errno : earlier != 0 ? earlier : EIO;
  std::fprintf(console.err, "%s: cannot write to standard output: %s\n", tool,
               platformErrorText(error));
  return 1;
}

}  // namespace qorven
