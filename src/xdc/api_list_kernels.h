// The list copy's faster kernels: each takes a block 64 bytes at a time and
// gives the bytes of scanApiListByRules (xdc/api_list_rules.h), the
// reference they are held to. The one with 64-bit words runs on any
// processor; the one with AVX-512 VBMI2 is built where the target is x86-64
// and the compiler has those instructions (QORVEN_LIST_VBMI2), in a file
// compiled for them, and runs only where canUseApiListVbmi2 says so.
// copyApiList (xdc/api_list.cc) makes the one choice between them.
#ifndef QORVEN_XDC_API_LIST_KERNELS_H_
#define QORVEN_XDC_API_LIST_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "xdc/api_list_rules.h"

namespace qorven {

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

// 64-bit words, either byte order, in api_list_words.cc.
void scanApiListWithWords(ApiListCopyState& state, const std::uint8_t* block, std::size_t size);

#if defined(QORVEN_LIST_VBMI2)
// AVX-512 VBMI2, in api_list_vbmi2.cc.
void scanApiListWithVbmi2(ApiListCopyState& state, const std::uint8_t* block, std::size_t size);

// Whether this processor runs scanApiListWithVbmi2. Always inlined where it
// is asked, so that it is never compiled with the instructions it asks about.
[[gnu::always_inline]] inline bool canUseApiListVbmi2() {
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("popcnt");
}
#endif

}  // namespace qorven

#endif  // QORVEN_XDC_API_LIST_KERNELS_H_
