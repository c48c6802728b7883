// Feeds arbitrary bytes to the reader as a file held in memory (io/file_io's
// memory files): it must never crash, hang or read out of bounds, whatever
// lengths the file claims, and what it tells its sink must stay within the
// file. xdcdump_fuzzer puts the same bytes through the printing of xdcdump.
#include <cstdint>
#include <cstdlib>

#include "io/file_io.h"
#include "io/memory_files.h"
#include "xdc/inspect.h"
#include "xdc/records.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// Holds the reader's reports to the size of the file they come from.
struct Bounds : qorven::InspectSink {
  std::uint64_t size = 0;
  std::uint64_t textBytesSeen = 0;
  bool problems = false;

  void bag(const qorven::InspectedBag& bag) override {
    check(bag.offset + qorven::BAG_HEADER_SIZE <= size);
    check(bag.nameLength <= qorven::NAME_FIELD_WIDTH);
    check(bag.descriptionLength <= qorven::DESCRIPTION_FIELD_WIDTH);
  }
  void textBytes(const std::uint8_t* /*bytes*/, std::size_t count) override {
    textBytesSeen += count;
    check(textBytesSeen <= size);
  }
  void problem(std::uint64_t offset, const char* message) override {
    check(message != nullptr && message[0] != '\0');
    check(offset <= size);
    problems = true;
  }
  // The texts are xdcdump_fuzzer's to print; here only where the problems
  // are counts.
  bool wantsProblemTexts() const override { return false; }
};

qorven::MemoryFiles files;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (files.files.empty()) {
    files.files.resize(1);
    files.files[0].name = "input.xdc";
  }
  files.files[0].bytes.assign(data, data + size);
  qorven::setMemoryFiles(&files);
  qorven::InputFile in;
  check(qorven::openInput(in, "input.xdc") == qorven::IO_OK);
  Bounds bounds;
  bounds.size = size;
  int status = qorven::inspectXdcFile(in, bounds);
  qorven::closeInput(in);
  qorven::setMemoryFiles(nullptr);
  check(status == (bounds.problems ? 1 : 0));
  return 0;
}
