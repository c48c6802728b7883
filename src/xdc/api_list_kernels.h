// Inside the API list copy: the state it carries from one block of the list
// to the next, and the kernels that take a block.
//
// Every kernel gives the same bytes. API_LIST_KERNEL_RULES applies the rules
// of xdc/api_list_rules.h one byte at a time and is the reference the others
// are held to; the others take the list 64 bytes at a time, with plain 64-bit
// words on any processor or with AVX-512 where the processor has it.
#ifndef QORVEN_XDC_API_LIST_KERNELS_H_
#define QORVEN_XDC_API_LIST_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "io/file_io.h"
#include "xdc/api_list.h"

namespace qorven {

enum ApiListKernel {
  API_LIST_KERNEL_RULES = 0,  // one byte at a time, straight from the rules
  API_LIST_KERNEL_WORDS,      // 64-bit words, on any processor
  API_LIST_KERNEL_VBMI2,      // x86-64 processors with AVX-512 VBMI2
  API_LIST_KERNEL_COUNT,
};

// How far past its text a block must be readable: a kernel loads whole
// 64-byte chunks.
constexpr std::size_t API_LIST_BLOCK_PADDING = 64;
// How far past what it keeps a kernel may write while it takes a chunk: the
// zero a full piece adds inside it, and two 64-byte stores, one on each side
// of that zero.
constexpr std::size_t API_LIST_CHUNK_ROOM = 1 + 2 * 64;

// A block's payload is never longer than the block by more than the zero
// bytes its full pieces add, one for each API_PIECE_CAPACITY characters and
// one for the piece the block starts inside. So a kernel may make the payload
// in the block's own memory, starting this many bytes before the block: it
// then never writes over a chunk it has still to read.
constexpr std::size_t apiListRoomBefore(std::size_t blockSize) {
  return blockSize / API_PIECE_CAPACITY + 1 + API_LIST_CHUNK_ROOM;
}

// What the copy carries from one block to the next.
struct ApiListScan {
  std::uint64_t pieceLength = 0;  // characters of the current piece taken so far
  bool pieceStartsNext = true;    // the next character begins a piece
  bool inName = false;            // inside a name that has not met its end yet
  bool ended = false;             // a Ctrl-Z was met
  std::uint64_t entryCount = 0;
  // Where the next payload byte goes: apiListRoomBefore(size) bytes before
  // the block, in the same memory, or anywhere with room for the block's
  // payload and API_LIST_CHUNK_ROOM bytes more.
  std::uint8_t* room = nullptr;
};

// Takes `size` bytes of the list; the block is readable
// API_LIST_BLOCK_PADDING bytes past them.
using ApiListBlockScan = void (*)(ApiListScan& scan, const std::uint8_t* block, std::size_t size);

// Ends the name in progress with its zero byte and counts it.
inline void finishApiName(ApiListScan& scan) {
  *scan.room++ = 0;
  ++scan.entryCount;
  scan.inName = false;
}

// The reference kernel, in api_list_rules.cc.
void scanApiListByRules(ApiListScan& scan, const std::uint8_t* block, std::size_t size);

// The kernel's block function, and whether this build and processor run it.
ApiListBlockScan apiListBlockScan(ApiListKernel kernel);
bool apiListKernelAvailable(ApiListKernel kernel);

// copyApiList with the given kernel, which must be available.
ApiListStatus copyApiListWith(ApiListKernel kernel, InputFile& in, OutputFile& out,
                              std::uint64_t maxPayloadLength, ApiListTotals* totals);

}  // namespace qorven

#endif  // QORVEN_XDC_API_LIST_KERNELS_H_
