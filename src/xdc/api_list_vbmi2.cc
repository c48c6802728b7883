// The list copy's kernel for x86-64 processors with AVX-512 VBMI2: the
// chunk algebra of xdc/api_list_chunks.h with a chunk classified by vector
// compares and packed by one byte compress. The build compiles this file
// alone with those instructions (src/xdc/CMakeLists.txt), and copyApiList
// runs it only where canUseApiListVbmi2 says the processor has them.
#include <immintrin.h>

#include "xdc/api_list_chunks.h"
#include "xdc/api_list_kernels.h"

namespace qorven {

namespace {

struct Vbmi2Kernel {
  // The chunk with the bytes that end a name as zero bytes.
  struct Chunk {
    __m512i bytes;
  };

  static std::uint64_t equalBits(__m512i v, char c) {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
  }

  static ChunkMasks classify(const std::uint8_t* p, Chunk* chunk) {
    __m512i v = _mm512_loadu_si512(p);
    ChunkMasks m;
    m.lineFeeds = equalBits(v, '\n');
    m.carriageReturns = equalBits(v, LIST_CARRIAGE_RETURN);
    m.hashes = equalBits(v, '#');
    m.ctrlZs = equalBits(v, LIST_CTRL_Z);
    m.nameEnds = m.lineFeeds | equalBits(v, ',') | _mm512_testn_epi8_mask(v, v);
    chunk->bytes = _mm512_maskz_mov_epi8(~m.nameEnds, v);
    return m;
  }

  // Writes the chunk with its line feeds as zero bytes and without its
  // carriage returns, and returns how many bytes it keeps; or returns 0 when
  // it holds another byte below ',' + 1.
  static std::size_t packLines(const std::uint8_t* p, LineChunk* c, std::uint8_t* out) {
    __m512i v = _mm512_loadu_si512(p);
    std::uint64_t lineFeeds = equalBits(v, '\n');
    std::uint64_t returns = equalBits(v, LIST_CARRIAGE_RETURN);
    std::uint64_t low = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(','));
    *c = LineChunk{lineFeeds, returns};
    _mm512_storeu_si512(out,
                        _mm512_maskz_compress_epi8(~returns, _mm512_maskz_mov_epi8(~lineFeeds, v)));
    return low == (lineFeeds | returns) ? CHUNK - countBits(returns) : 0;
  }

  static bool isNameChunk(const std::uint8_t* p) {
    return _mm512_cmple_epu8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(',')) == 0;
  }

  static bool isQuietChunk(const std::uint8_t* p) {
    return _mm512_cmple_epu8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(LIST_CTRL_Z)) == 0;
  }

  // Writes all 64 bytes, the kept ones first: a compress straight to memory
  // is far slower than one into a register and a store on some processors.
  static std::size_t pack(const Chunk& chunk, std::uint64_t keep, std::uint8_t* out) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, chunk.bytes));
    return countBits(keep);
  }
};

}  // namespace

// Flattened, so that the chunk algebra is compiled inside it as one
// function.
[[gnu::flatten]] void scanApiListWithVbmi2(ApiListCopyState& state, const std::uint8_t* block,
                                           std::size_t size) {
  scanBlockWith<Vbmi2Kernel>(state, block, size);
}

}  // namespace qorven
