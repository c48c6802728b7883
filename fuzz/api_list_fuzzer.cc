// Feeds arbitrary bytes to the API list copy and checks it against a plain
// byte-at-a-time reading of the list rules, so that the block-wise copy
// stays equivalent to them. The first byte chooses how many bytes each read
// delivers, to move names across every kind of block boundary, and whether
// the other bytes are taken as they are or mapped onto the letters of
// realistic lists: mostly name characters, with short lines, and now and
// then a comma, "#", carriage return, zero byte or Ctrl-Z.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdc/api_list.h"
#include "xdc/file_io.h"

namespace {

struct Reference {
  std::string payload;
  std::uint32_t entryCount = 0;
};

// The rules, one byte at a time: the text stream drops carriage returns and
// ends at Ctrl-Z; pieces end after a line feed or at 254 characters; "#" or
// a line feed first means no name; a name ends at a comma, line feed or zero.
Reference referenceCopy(const std::uint8_t* data, std::size_t size) {
  std::string stream;
  for (std::size_t i = 0; i < size && data[i] != 26; ++i) {
    if (data[i] != 13) stream += static_cast<char>(data[i]);
  }
  Reference reference;
  std::size_t at = 0;
  while (at < stream.size()) {
    std::string piece;
    while (at < stream.size() && piece.size() < 254) {
      char c = stream[at++];
      piece += c;
      if (c == '\n') break;
    }
    if (piece[0] == '#' || piece[0] == '\n') continue;
    std::size_t end = 0;
    while (end < piece.size() && piece[end] != ',' && piece[end] != '\n' && piece[end] != '\0') {
      ++end;
    }
    reference.payload.append(piece, 0, end);
    reference.payload += '\0';
    ++reference.entryCount;
  }
  reference.payload += '\0';
  return reference;
}

qorven::OutputFile out;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  qorven::IoFaultPlan plan;
  plan.readPiece = data[0] & 0x7F;
  bool realistic = (data[0] & 0x80) != 0;
  std::string mapped;
  if (realistic) {
    static const char specials[] = "\n\n\n\n\n\n,#\r\r\0\x1A ";
    for (std::size_t i = 1; i < size; ++i) {
      std::uint8_t b = data[i];
      mapped += b < 0xE0 ? static_cast<char>('a' + b % 26) : specials[b % (sizeof specials - 1)];
    }
    data = reinterpret_cast<const std::uint8_t*>(mapped.data());
    size = mapped.size();
  } else {
    ++data;
    --size;
  }

  int list = memfd_create("list", 0);
  int written = memfd_create("written", 0);
  if (list < 0 || written < 0 || write(list, data, size) != static_cast<ssize_t>(size) ||
      lseek(list, 0, SEEK_SET) != 0) {
    std::abort();
  }
  qorven::InputFile in{list};
  out.fd = dup(written);
  out.failed = false;
  out.buffered = 0;

  qorven::setIoFaultPlan(plan);
  qorven::ApiListTotals totals;
  qorven::ApiListStatus status = qorven::copyApiList(in, out, UINT32_MAX, &totals);
  qorven::setIoFaultPlan(qorven::IoFaultPlan{});
  if (status != qorven::API_LIST_OK || qorven::closeOutput(out) != qorven::IO_OK) std::abort();

  Reference reference = referenceCopy(data, size);
  std::string payload(static_cast<std::size_t>(lseek(written, 0, SEEK_END)), '\0');
  if (pread(written, payload.data(), payload.size(), 0) != static_cast<ssize_t>(payload.size()) ||
      payload != reference.payload || totals.entryCount != reference.entryCount ||
      totals.payloadLength != reference.payload.size()) {
    std::abort();
  }
  close(list);
  close(written);
  return 0;
}
