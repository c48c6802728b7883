// The driver of the list copy: reads the list in blocks, hands each to the
// kernel copyApiList chooses, and ends the payload. A block's payload is made
// in the block's own memory and written to the file from there, so each byte
// of a large list passes through one buffer, not two.
#include "xdc/api_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "xdc/api_list_kernels.h"

namespace qorven {

namespace {

// The memory of a run: each block is read into `block` and its payload made
// in place, from `payload` on, then written from there.
//
// It comes from the C heap and is freed by hand: it is too large for the
// stack of a caller that may hold the output buffer there, and operator new
// or an owning object would link the C++ runtime into a command that needs
// none of it, at a cost in memory and start-up time larger than the whole
// copy of a small list. A block that starts on a page was no faster to read
// into (bench/RESULTS.md).
struct BlockMemory {
  void* memory = nullptr;
  std::uint8_t* payload = nullptr;
  std::uint8_t* block = nullptr;
  std::size_t blockSize = 0;
};

// The payload and the block start on cache lines, so that the kernels'
// loads and stores of 64 bytes at a time mostly do not straddle two
// (bench/RESULTS.md).
constexpr std::size_t API_LIST_LINE = 64;

// No room for the block fails the list as a read would, with ENOMEM kept
// as the input's error, which the caller reports.
bool takeBlockMemory(InputFile& in, BlockMemory* m) {
  // A list shorter than a block needs no more room than itself.
  m->blockSize = readSizeFor(in, INPUT_BUFFER_SIZE, nullptr);
  std::size_t before = (apiListRoomBefore(m->blockSize) + API_LIST_LINE - 1) & ~(API_LIST_LINE - 1);
  m->memory = std::malloc(API_LIST_LINE + before + m->blockSize + API_LIST_BLOCK_PADDING);
  if (m->memory == nullptr) {
    in.error = ENOMEM;
    errno = ENOMEM;
    return false;
  }
  auto address = reinterpret_cast<std::uintptr_t>(m->memory);
  m->payload = reinterpret_cast<std::uint8_t*>((address + API_LIST_LINE) & ~(API_LIST_LINE - 1));
  m->block = m->payload + before;
  return true;
}

ApiListStatus copyBlocks(ApiListBlockScan scanBlock, InputFile& in, OutputFile& out,
                         ApiListCopyState& state, const BlockMemory& m,
                         std::uint64_t maxPayloadLength, std::uint64_t* payloadLength) {
  while (!state.rules.ended) {
    std::size_t size = 0;
    if (readSome(in, m.block, m.blockSize, &size) != IO_OK) return API_LIST_READ_FAILED;
    if (size == 0) break;
    // The kernels read whole chunks; what lies past the text must be defined.
    std::memset(m.block + size, 0, API_LIST_BLOCK_PADDING);
    state.room = m.payload;
    scanBlock(state, m.block, size);
    auto made = static_cast<std::size_t>(state.room - m.payload);
    *payloadLength += made;
    // The list's own final zero must still fit under the limit.
    if (*payloadLength + 1 > maxPayloadLength) return API_LIST_TOO_LARGE;
    if (writeAll(out, m.payload, made) != IO_OK) return API_LIST_WRITE_FAILED;
  }
  return API_LIST_OK;
}

}  // namespace

ApiListStatus copyApiListWith(ApiListBlockScan scanBlock, InputFile& in, OutputFile& out,
                              std::uint64_t maxPayloadLength, ApiListTotals* totals) {
  BlockMemory m;
  if (!takeBlockMemory(in, &m)) return API_LIST_READ_FAILED;
  ApiListCopyState state;
  std::uint64_t payloadLength = 0;
  ApiListStatus status = copyBlocks(scanBlock, in, out, state, m, maxPayloadLength, &payloadLength);
  if (status == API_LIST_OK) {
    // The last piece counts even without a line feed after it; then the
    // list's final zero.
    state.room = m.payload;
    if (endListRules(state.rules)) finishApiName(state);
    *state.room++ = 0;
    auto made = static_cast<std::size_t>(state.room - m.payload);
    payloadLength += made;
    if (payloadLength > maxPayloadLength) {
      status = API_LIST_TOO_LARGE;
    } else if (writeAll(out, m.payload, made) != IO_OK) {
      status = API_LIST_WRITE_FAILED;
    }
  }
  std::free(m.memory);
  if (status != API_LIST_OK) return status;
  totals->entryCount = static_cast<std::uint32_t>(state.entryCount);
  totals->payloadLength = static_cast<std::uint32_t>(payloadLength);
  return API_LIST_OK;
}

// The one choice of kernel: the vector one where the build holds it and the
// processor runs it, else the one of plain words. The check reads what the
// processor told the runtime at start-up.
ApiListStatus copyApiList(InputFile& in, OutputFile& out, std::uint64_t maxPayloadLength,
                          ApiListTotals* totals) {
#if defined(QORVEN_LIST_VBMI2)
  if (canUseApiListVbmi2()) {
    return copyApiListWith(scanApiListWithVbmi2, in, out, maxPayloadLength, totals);
  }
#endif
  return copyApiListWith(scanApiListWithWords, in, out, maxPayloadLength, totals);
}

}  // namespace qorven
