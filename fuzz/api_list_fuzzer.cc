// Feeds arbitrary bytes to every kernel of the API list copy this processor
// runs and checks each against the kernel that follows the list rules one
// byte at a time, so that the chunk-wise copy stays equivalent to them. The
// first byte chooses how many bytes each read delivers, to move names across
// every kind of block boundary, and how the other bytes are taken: as they
// are, or mapped onto the letters of realistic lists, of heavy ones (where
// line feeds, carriage returns, commas, "#", zero bytes and Ctrl-Z are
// frequent) or of ones with long lines, where a byte may stand for a run of
// 200 letters so that pieces reach their full length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdc/api_list.h"
#include "xdc/api_list_kernels.h"
#include "xdc/file_io.h"
#include "xdc/memory_files.h"

namespace {

struct Copy {
  std::string payload;
  qorven::ApiListTotals totals;
};

// Kept from one input to the next, so that its buffer is not made anew.
qorven::OutputFile out;
qorven::MemoryFiles files;

// The list and the payload stay in memory: an input costs no system call.
Copy copyWith(qorven::ApiListKernel kernel, const std::string& list, std::size_t readPiece) {
  files.files.clear();
  // Copied as whole buffers: byte-wise copies would be traced byte by byte.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.data());
  files.files.push_back({"list", std::vector<std::uint8_t>(bytes, bytes + list.size()), 0});
  qorven::setMemoryFiles(&files);
  qorven::InputFile in;
  if (qorven::openInput(in, "list") != qorven::IO_OK ||
      qorven::openOutput(out, "written") != qorven::IO_OK) {
    std::abort();
  }
  qorven::IoFaultPlan plan;
  plan.readPiece = readPiece;
  qorven::setIoFaultPlan(plan);
  Copy copy;
  qorven::ApiListStatus status = qorven::copyApiListWith(kernel, in, out, UINT32_MAX, &copy.totals);
  qorven::setIoFaultPlan(qorven::IoFaultPlan{});
  if (status != qorven::API_LIST_OK || qorven::closeOutput(out) != qorven::IO_OK) std::abort();
  qorven::closeInput(in);
  qorven::setMemoryFiles(nullptr);
  const std::vector<std::uint8_t>& written = files.files[1].bytes;
  copy.payload.assign(reinterpret_cast<const char*>(written.data()), written.size());
  return copy;
}

// Bytes below the threshold become letters, the others a special byte.
std::string mapped(const std::uint8_t* data, std::size_t size, std::uint8_t threshold,
                   const std::string& specials, bool longRuns) {
  std::string list;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t b = data[i];
    if (longRuns && b >= 0xF8) {
      list.append(static_cast<std::size_t>(200 + b % 8 * 8), static_cast<char>('a' + b % 26));
    } else if (b < threshold) {
      list += static_cast<char>('a' + b % 26);
    } else {
      list += specials[b % specials.size()];
    }
  }
  return list;
}

std::string listFrom(const std::uint8_t* data, std::size_t size, unsigned shape) {
  using namespace std::string_literals;
  switch (shape) {
    case 0:
      return std::string(reinterpret_cast<const char*>(data), size);
    case 1:  // realistic: short lines of names, now and then something odd
      return mapped(data, size, 0xE0, "\n\n\n\n\n\n,#\r\r\0\x1A "s, false);
    case 2:  // heavy, with CRLF line ends
      return mapped(data, size, 0xA0, "\r\n\r\n\n\n,,##\0\r\r\x1A \n"s, false);
    default:  // long lines among heavy ones
      return mapped(data, size, 0xC0, "\n\n\r\n,#\0\x1A"s, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t readPiece = data[0] & 0x3F;
  std::string list = listFrom(data + 1, size - 1, data[0] >> 6);
  Copy reference = copyWith(qorven::API_LIST_KERNEL_RULES, list, readPiece);
  for (int k = 0; k < qorven::API_LIST_KERNEL_COUNT; ++k) {
    auto kernel = static_cast<qorven::ApiListKernel>(k);
    if (kernel == qorven::API_LIST_KERNEL_RULES || !qorven::apiListKernelAvailable(kernel)) {
      continue;
    }
    Copy copy = copyWith(kernel, list, readPiece);
    if (copy.payload != reference.payload ||
        copy.totals.entryCount != reference.totals.entryCount ||
        copy.totals.payloadLength != reference.payload.size()) {
      std::abort();
    }
  }
  return 0;
}
