// Inside the API list copy: the state it carries from one block of the list
// to the next, and the kernels that take a block.
//
// copyApiList reads the list in blocks and hands each to one kernel, chosen
// once per run. Every kernel gives the same bytes: API_LIST_KERNEL_RULES
// follows the rules of api_list.h one byte at a time and is the reference
// the others are checked against; the rest classify the list 64 bytes at a
// time, with plain 64-bit words or with the processor's vectors.
#ifndef QORVEN_XDC_API_LIST_KERNELS_H_
#define QORVEN_XDC_API_LIST_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "xdc/api_list.h"
#include "xdc/file_io.h"

namespace qorven {

enum ApiListKernel {
  API_LIST_KERNEL_RULES = 0,  // one byte at a time, straight from the rules
  API_LIST_KERNEL_WORDS,      // 64-bit words, on any processor
  API_LIST_KERNEL_AVX2,       // x86-64 processors with AVX2
  API_LIST_KERNEL_COUNT,
};

// How far past its text a block must be readable: a kernel loads whole
// 64-byte chunks.
constexpr std::size_t API_LIST_BLOCK_PADDING = 64;
// Output room a kernel makes sure of before each 64-byte chunk: the chunk's
// bytes, the zero a full piece adds inside it, and the 16 bytes a packing
// store may write past what it keeps.
constexpr std::size_t API_LIST_CHUNK_ROOM = 64 + 1 + 16;

// What the copy carries from one block to the next.
struct ApiListScan {
  std::uint64_t pieceLength = 0;  // characters of the current piece taken so far
  bool pieceStartsNext = true;    // the next character begins a piece
  bool inName = false;            // inside a name that has not met its end yet
  bool ended = false;             // a Ctrl-Z was met
  std::uint64_t entryCount = 0;
  OutputFile* out = nullptr;
  std::uint64_t committed = 0;   // output bytes handed over before `roomStart`
  std::uint8_t* room = nullptr;  // where the next output byte goes
  std::uint8_t* roomStart = nullptr;
  std::uint8_t* roomEnd = nullptr;
};

// Takes `size` bytes of the list; the block is readable
// API_LIST_BLOCK_PADDING bytes past them.
using ApiListBlockScan = ApiListStatus (*)(ApiListScan& scan, const std::uint8_t* block,
                                           std::size_t size);

// Hands the output written so far to the file and takes fresh room of at
// least API_LIST_CHUNK_ROOM bytes; false when the file failed.
bool takeApiListRoom(ApiListScan& scan);

inline bool apiListRoomIsShort(const ApiListScan& scan) {
  return static_cast<std::size_t>(scan.roomEnd - scan.room) < API_LIST_CHUNK_ROOM;
}

// Ends the name in progress with its zero byte and counts it.
inline void finishApiName(ApiListScan& scan) {
  *scan.room++ = 0;
  ++scan.entryCount;
  scan.inName = false;
}

// The reference kernel, in api_list_rules.cc.
ApiListStatus scanApiListByRules(ApiListScan& scan, const std::uint8_t* block, std::size_t size);

// The kernel's block function, in api_list_kernels.cc.
ApiListBlockScan apiListBlockScan(ApiListKernel kernel);

// Whether this build and this processor can run `kernel`.
bool apiListKernelAvailable(ApiListKernel kernel);

// The fastest kernel this processor runs.
ApiListKernel fastestApiListKernel();

// copyApiList with the given kernel, which must be available.
ApiListStatus copyApiListWith(ApiListKernel kernel, InputFile& in, OutputFile& out,
                              std::uint64_t maxPayloadLength, ApiListTotals* totals);

}  // namespace qorven

#endif  // QORVEN_XDC_API_LIST_KERNELS_H_
