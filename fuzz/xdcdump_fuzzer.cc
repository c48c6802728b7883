// Feeds arbitrary bytes to xdcdump as a file held in memory (io/file_io's
// memory files), in text and in JSON form: it must never crash, hang or read
// out of bounds, whatever lengths the file claims.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "io/file_io.h"
#include "io/memory_files.h"
#include "xdcdump/xdcdump.h"

namespace {

std::FILE* sink = nullptr;
qorven::MemoryFiles files;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (sink == nullptr) {
    sink = std::fopen("/dev/null", "w");
    files.files.resize(1);
    files.files[0].name = "input.xdc";
  }
  if (sink == nullptr) std::abort();
  files.files[0].bytes.assign(data, data + size);
  qorven::setMemoryFiles(&files);
  const char* text[] = {"xdcdump", "input.xdc", nullptr};
  const char* json[] = {"xdcdump", "--json", "input.xdc", nullptr};
  for (int status : {qorven::runXdcdump(2, text, qorven::Console{sink, sink}),
                     qorven::runXdcdump(3, json, qorven::Console{sink, sink})}) {
    if (status != qorven::XDCDUMP_VALID && status != qorven::XDCDUMP_INVALID) std::abort();
  }
  qorven::setMemoryFiles(nullptr);
  return 0;
}
