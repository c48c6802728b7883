// Feeds arbitrary bytes to xdcdump as a file, in text and in JSON form: it
// must never crash, hang or read out of bounds, whatever lengths the file
// claims.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xdcdump/xdcdump.h"

namespace {

std::FILE* sink = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (sink == nullptr) sink = std::fopen("/dev/null", "w");
  int file = memfd_create("xdc", 0);
  if (sink == nullptr || file < 0 || write(file, data, size) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  std::string path = "/proc/self/fd/" + std::to_string(file);
  for (const char* mode : {"--json", path.c_str()}) {
    const char* argv[] = {"xdcdump", mode, path.c_str(), nullptr};
    int argc = mode == path.c_str() ? 2 : 3;
    int status = qorven::runXdcdump(argc, argv, qorven::Console{sink, sink});
    if (status != qorven::XDCDUMP_VALID && status != qorven::XDCDUMP_INVALID) std::abort();
  }
  close(file);
  return 0;
}
