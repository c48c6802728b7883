#include "io/console.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>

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

// Flushes the output stream, keeping the reason of its first failure.
void flushOutput(std::FILE* out) {
  errno = 0;
  if (std::fflush(out) != 0 && failedStream != out && errno != 0) {
    failedStream = out;
    failedStreamError = errno;
  }
}

#ifndef _WIN32
// Whether standard output and standard error are one file, pipe or device
// that is no terminal: there, lines of the two join in the order they
// reach it.
bool joinedStreams() {
  struct stat out;
  struct stat err;
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
         out.st_dev == err.st_dev && out.st_ino == err.st_ino && ::isatty(STDERR_FILENO) == 0;
}
#endif

#ifdef __linux__
// Standard error as a stream of the C library's own making: each write of
// it first flushes standard output, then goes to the descriptor whole.
// errno stays as it was unless standard error itself fails.
ssize_t writeErrorLine(void* out, const char* bytes, std::size_t count) {
  int error = errno;
  flushOutput(static_cast<std::FILE*>(out));
  std::size_t written = 0;
  while (written < count) {
    ssize_t step = ::write(STDERR_FILENO, bytes + written, count - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) return static_cast<ssize_t>(written);
    written += static_cast<std::size_t>(step);
  }
  errno = error;
  return static_cast<ssize_t>(written);
}
#endif

}  // namespace

Console standardConsole() {
  Console console{stdout, stderr};
#ifndef _WIN32
  if (!joinedStreams()) return console;
#ifdef __linux__
  cookie_io_functions_t calls{};
  calls.write = writeErrorLine;
  // Unbuffered, as standard error is: each call that prints on it (one
  // fprintf, one of xdclint's diagnostics put together whole) is one write,
  // however many lines it holds. A line buffer would split a block of lines
  // at each line the first time it is used, and one larger than itself
  // anywhere, so that another run sharing the log could splice into it.
  std::FILE* err = ::fopencookie(stdout, "w", calls);
  if (err != nullptr && std::setvbuf(err, nullptr, _IONBF, 0) == 0) {
    console.err = err;
    return console;
  }
  if (err != nullptr) std::fclose(err);
#endif
  // Without such a stream, whole lines of standard output go out as they
  // are printed.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
#endif
  return console;
}

void flushConsole(const Console& console) {
  flushOutput(console.out);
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
