// The driver of the list copy: reads the list in blocks, hands each to the
// kernel chosen for the run, and ends the payload.
#include "xdc/api_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "xdc/api_list_kernels.h"

namespace qorven {

namespace {

// The block starts on a page: the system copies a read into such a buffer
// about three times as fast as into one that starts 16 bytes into a page,
// where malloc puts a block of this size, and the reads are half of a large
// list's time.
// It is aligned by hand, since not every C runtime has aligned_alloc.
constexpr std::size_t API_LIST_BLOCK_ALIGNMENT = 4096;

std::uint64_t payloadSoFar(const ApiListScan& scan) {
  return scan.committed + static_cast<std::uint64_t>(scan.room - scan.roomStart);
}

// A list shorter than a block needs no more room than itself and the read
// that finds its end; a list that grows meanwhile just takes more reads.
std::size_t blockSizeFor(const InputFile& in) {
  FileIdentity identity;
  if (identifyInput(in, &identity) == IO_OK && identity.kind == FILE_REGULAR &&
      identity.size < INPUT_BUFFER_SIZE) {
    return static_cast<std::size_t>(identity.size) + 1;
  }
  return INPUT_BUFFER_SIZE;
}

ApiListStatus copyBlocks(ApiListBlockScan scanBlock, InputFile& in, ApiListScan& scan,
                         std::uint8_t* block, std::size_t blockSize,
                         std::uint64_t maxPayloadLength) {
  while (!scan.ended) {
    std::size_t size = 0;
    if (readSome(in, block, blockSize, &size) != IO_OK) return API_LIST_READ_FAILED;
    if (size == 0) break;
    // The kernels read whole chunks; what lies past the text must be defined.
    std::memset(block + size, 0, API_LIST_BLOCK_PADDING);
    ApiListStatus status = scanBlock(scan, block, size);
    if (status != API_LIST_OK) return status;
    // The list's own final zero must still fit under the limit.
    if (payloadSoFar(scan) + 1 > maxPayloadLength) return API_LIST_TOO_LARGE;
  }
  return API_LIST_OK;
}

}  // namespace

bool takeApiListRoom(ApiListScan& scan) {
  auto used = static_cast<std::size_t>(scan.room - scan.roomStart);
  commitOutput(*scan.out, used);
  scan.committed += used;
  std::size_t room = 0;
  scan.roomStart = reserveOutput(*scan.out, API_LIST_CHUNK_ROOM, &room);
  if (scan.roomStart == nullptr) return false;
  scan.room = scan.roomStart;
  scan.roomEnd = scan.roomStart + room;
  return true;
}

ApiListStatus copyApiListWith(ApiListKernel kernel, InputFile& in, OutputFile& out,
                              std::uint64_t maxPayloadLength, ApiListTotals* totals) {
  ApiListScan scan;
  scan.out = &out;
  if (!takeApiListRoom(scan)) return API_LIST_WRITE_FAILED;
  // The block belongs to the run: it is too large for the stack of a caller
  // that may hold the output buffer there. It comes from the C heap and is
  // freed by hand, since operator new or an owning object would link the C++
  // runtime into a command that needs none of it, at a cost in memory and
  // start-up time larger than the whole copy of a small list.
  std::size_t blockSize = blockSizeFor(in);
  // A block no larger than a page needs no page of its own to start on.
  std::size_t alignment = blockSize < API_LIST_BLOCK_ALIGNMENT ? 1 : API_LIST_BLOCK_ALIGNMENT;
  void* memory = std::malloc(blockSize + API_LIST_BLOCK_PADDING + alignment - 1);
  auto address = reinterpret_cast<std::uintptr_t>(memory);
  auto* block = reinterpret_cast<std::uint8_t*>((address + alignment - 1) / alignment * alignment);
  if (memory == nullptr) {
    errno = ENOMEM;
    return API_LIST_READ_FAILED;
  }
  ApiListStatus status =
      copyBlocks(apiListBlockScan(kernel), in, scan, block, blockSize, maxPayloadLength);
  std::free(memory);
  if (status != API_LIST_OK) return status;

  // The last piece counts even without a line feed after it; then the list's
  // final zero.
  if (apiListRoomIsShort(scan) && !takeApiListRoom(scan)) return API_LIST_WRITE_FAILED;
  if (scan.inName) finishApiName(scan);
  *scan.room++ = 0;
  std::uint64_t payloadLength = payloadSoFar(scan);
  if (payloadLength > maxPayloadLength) return API_LIST_TOO_LARGE;
  commitOutput(out, static_cast<std::size_t>(scan.room - scan.roomStart));

  totals->entryCount = static_cast<std::uint32_t>(scan.entryCount);
  totals->payloadLength = static_cast<std::uint32_t>(payloadLength);
  return API_LIST_OK;
}

ApiListStatus copyApiList(InputFile& in, OutputFile& out, std::uint64_t maxPayloadLength,
                          ApiListTotals* totals) {
  return copyApiListWith(fastestApiListKernel(), in, out, maxPayloadLength, totals);
}

}  // namespace qorven
