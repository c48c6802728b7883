// Feeds arbitrary bytes to the kernels of the API list copy this processor
// runs and checks each against the kernel that follows the list rules one
// byte at a time, so that the chunk-wise copy stays equivalent to them. The
// first byte chooses which kernel copies (each input is copied by one, so
// that an input costs two copies, not one for every kernel), how many bytes
// each read delivers, to move names across every kind of block boundary,
// and how the other bytes are taken: as they are, or mapped onto the
// letters of realistic lists, of heavy ones (where line feeds, carriage
// returns, commas, "#", zero bytes and Ctrl-Z are frequent) or of ones with
// long lines, where a byte may stand for a run of 200 letters so that pieces
// reach their full length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/fault_plan.h"
#include "io/file_io.h"
#include "io/memory_files.h"
#include "xdc/api_list.h"
#include "xdc/api_list_kernels.h"

namespace {

struct Copy {
  std::vector<std::uint8_t> payload;
  qorven::ApiListTotals totals;
};

// Kept from one input to the next, so that no buffer is made anew: a fresh
// one costs the sanitizer's allocator new pages, which took more time than
// the copy itself.
qorven::OutputFile out;
qorven::MemoryFiles files = {{{"list", {}, 0}, {"written", {}, 0}}};
Copy reference;
Copy copy;

// A read that delivers a few bytes moves names across a block boundary; a
// few dozen boundaries in one list show every kind, and more only repeat
// them at the price of a call each.
constexpr std::size_t MOST_READS = 64;

// What one read delivers at most, 0 for no limit: every size up to 16, and
// those around one, two and four chunks of 64 bytes, where a block ends
// just before, on or just after a chunk's end.
constexpr std::size_t READ_PIECES[32] = {0,  1,  2,  3,   4,   5,   6,   7,   8,   9,  10,
                                         11, 12, 13, 14,  15,  16,  31,  32,  33,  47, 63,
                                         64, 65, 95, 127, 128, 129, 191, 255, 256, 257};

// The list and the payload stay in memory: an input costs no system call.
void copyWith(qorven::ApiListBlockScan kernel, std::size_t readPiece, Copy& result) {
  files.files[0].position = 0;
  qorven::setMemoryFiles(&files);
  qorven::InputFile in;
  if (qorven::openInput(in, "list") != qorven::IO_OK ||
      qorven::openOutput(out, "written") != qorven::IO_OK) {
    std::abort();
  }
  qorven::IoFaultPlan plan;
  plan.readPiece = readPiece;
  qorven::ApiListStatus status = qorven::API_LIST_OK;
  {
    qorven::ScopedIoFaultPlan faults(plan);
    status = qorven::copyApiListWith(kernel, in, out, UINT32_MAX, &result.totals);
  }
  if (status != qorven::API_LIST_OK || qorven::closeOutput(out) != qorven::IO_OK) std::abort();
  qorven::closeInput(in);
  qorven::setMemoryFiles(nullptr);
  // Swapped, not copied: both buffers keep their room for the next input.
  result.payload.swap(files.files[1].bytes);
}

// A few runs of full-length pieces show the piece limit at every kind of
// offset; more would only make the list longer and every input slower.
constexpr int MOST_LONG_RUNS = 4;

struct Shape {
  bool longRuns;
  std::uint8_t letters[256];  // what each input byte becomes
};

// Bytes below the threshold become letters, the others a special byte.
Shape shapeOf(std::uint8_t threshold, const std::string& specials, bool longRuns) {
  Shape shape{longRuns, {}};
  for (unsigned b = 0; b < 256; ++b) {
    shape.letters[b] = b < threshold ? static_cast<std::uint8_t>('a' + b % 26)
                                     : static_cast<std::uint8_t>(specials[b % specials.size()]);
  }
  return shape;
}

using namespace std::string_literals;
const Shape SHAPES[3] = {
    // realistic: short lines of names, now and then something odd
    shapeOf(0xE0, "\n\n\n\n\n\n,#\r\r\0\x1A "s, false),
    // heavy, with CRLF line ends
    shapeOf(0xA0, "\r\n\r\n\n\n,,##\0\r\r\x1A \n"s, false),
    // long lines among heavy ones
    shapeOf(0xC0, "\n\n\r\n,#\0\x1A"s, true),
};

// Written straight into the memory file the copies read, through a table:
// the mapping runs on every input and should cost next to nothing.
void makeList(const std::uint8_t* data, std::size_t size, unsigned shapeIndex,
              std::vector<std::uint8_t>& list) {
  if (shapeIndex == 0) {
    list.assign(data, data + size);
    return;
  }
  const Shape& shape = SHAPES[shapeIndex - 1];
  list.resize(size + (shape.longRuns ? MOST_LONG_RUNS * 256 : 0));
  std::uint8_t* to = list.data();
  int longRunsLeft = shape.longRuns ? MOST_LONG_RUNS : 0;
  std::size_t i = 0;
  for (; i < size && longRunsLeft > 0; ++i) {
    std::uint8_t b = data[i];
    if (b >= 0xF8) {
      --longRunsLeft;
      auto length = static_cast<std::size_t>(200 + b % 8 * 8);
      std::memset(to, 'a' + b % 26, length);
      to += length;
    } else {
      *to++ = shape.letters[b];
    }
  }
  for (; i < size; ++i) *to++ = shape.letters[data[i]];
  list.resize(static_cast<std::size_t>(to - list.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t>& list = files.files[0].bytes;
  makeList(data + 1, size - 1, data[0] >> 6, list);
  std::size_t readPiece = READ_PIECES[data[0] & 0x1F];
  if (readPiece != 0 && list.size() / readPiece > MOST_READS) {
    readPiece = list.size() / MOST_READS + 1;
  }
  // The fast kernels this processor runs, one chosen by the input.
  qorven::ApiListBlockScan kernels[2] = {qorven::scanApiListWithWords};
  int available = 1;
#if defined(QORVEN_LIST_VBMI2)
  if (qorven::canUseApiListVbmi2()) kernels[available++] = qorven::scanApiListWithVbmi2;
#endif
  qorven::ApiListBlockScan kernel = kernels[(data[0] >> 5 & 1) % available];
  // The rules hold one byte at a time, so where reads end is nothing to them:
  // they read the list whole.
  copyWith(qorven::scanApiListByRules, 0, reference);
  copyWith(kernel, readPiece, copy);
  if (copy.payload != reference.payload || copy.totals.entryCount != reference.totals.entryCount ||
      copy.totals.payloadLength != reference.payload.size()) {
    std::abort();
  }
  return 0;
}
