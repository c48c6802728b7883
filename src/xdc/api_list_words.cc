// The list copy's kernel of plain C++ on 64-bit words, for processors
// without a vector kernel here: the chunk algebra of xdc/api_list_chunks.h
// with chunks classified and packed a word at a time.
#include <bit>
#include <cstring>

#include "xdc/api_list_chunks.h"
#include "xdc/api_list_kernels.h"

namespace qorven {

namespace {

// Words are read least significant byte first whatever the processor's
// byte order, so bit i of a mask is always byte i of the chunk.
struct WordKernel {
  static constexpr std::uint64_t ONES = 0x0101010101010101u;
  static constexpr std::uint64_t HIGHS = 0x8080808080808080u;

  static std::uint64_t load(const std::uint8_t* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
  }

  static void store(std::uint8_t* p, std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
  }

  // 0x80 in each byte of `w` that equals `c`, and nothing elsewhere.
  static std::uint64_t equalBytes(std::uint64_t w, std::uint8_t c) {
    std::uint64_t x = w ^ (ONES * c);
    return ~(((x & ~HIGHS) + ~HIGHS) | x | ~HIGHS);
  }

  // The high bits of the eight bytes as eight bits, byte 0 lowest.
  static std::uint64_t gather(std::uint64_t highs) {
    return ((highs >> 7) * 0x0102040810204080u) >> 56;
  }

  // The chunk's words as the payload has them where it keeps them: the bytes
  // that end a name as zero bytes.
  struct Chunk {
    std::uint64_t words[8];
  };

  static ChunkMasks classify(const std::uint8_t* p, Chunk* chunk) {
    ChunkMasks m{};
    for (unsigned shift = 0; shift < 64; shift += 8) {
      std::uint64_t w = load(p + shift);
      chunk->words[shift / 8] = w;
      // Every byte the rules look at is below ',' + 1; most words of a list
      // hold none of them, or only a line feed.
      std::uint64_t lineFeeds = equalBytes(w, '\n');
      m.lineFeeds |= gather(lineFeeds) << shift;
      std::uint64_t others = w | lineFeeds;
      if (((others - ONES * (',' + 1)) & ~others & HIGHS) == 0) {
        chunk->words[shift / 8] &= ~((lineFeeds >> 7) * 0xFF);
        continue;
      }
      std::uint64_t ends = lineFeeds | equalBytes(w, ',') | equalBytes(w, 0);
      chunk->words[shift / 8] &= ~((ends >> 7) * 0xFF);
      m.nameEnds |= gather(ends) << shift;
      m.carriageReturns |= gather(equalBytes(w, LIST_CARRIAGE_RETURN)) << shift;
      m.hashes |= gather(equalBytes(w, '#')) << shift;
      m.ctrlZs |= gather(equalBytes(w, LIST_CTRL_Z)) << shift;
    }
    m.nameEnds |= m.lineFeeds;
    return m;
  }

  // Whether no byte of the 64 at p is below `bound`, which is at most 128:
  // a byte below it borrows into its own high bit, which it did not have.
  static bool noByteBelow(const std::uint8_t* p, std::uint8_t bound) {
    std::uint64_t below = 0;
    for (unsigned at = 0; at < 64; at += 8) {
      std::uint64_t w = load(p + at);
      below |= (w - ONES * bound) & ~w;
    }
    return (below & HIGHS) == 0;
  }

  static bool isNameChunk(const std::uint8_t* p) { return noByteBelow(p, ',' + 1); }
  static bool isQuietChunk(const std::uint8_t* p) { return noByteBelow(p, LIST_CTRL_Z + 1); }

  // As Vbmi2Kernel::packLines, from the masks of the chunk.
  static std::size_t packLines(const std::uint8_t* p, LineChunk* c, std::uint8_t* out) {
    Chunk chunk;
    ChunkMasks m = classify(p, &chunk);
    *c = LineChunk{m.lineFeeds, m.carriageReturns};
    bool lines = (m.hashes | m.ctrlZs | (m.nameEnds & ~m.lineFeeds)) == 0;
    return lines ? pack(chunk, ~m.carriageReturns, out) : 0;
  }

  // Writes the bytes of the chunk that `keep` marks one after the other;
  // returns how many. May write up to 8 bytes past them.
  static std::size_t pack(const Chunk& chunk, std::uint64_t keep, std::uint8_t* out) {
    std::uint8_t* start = out;
    for (unsigned shift = 0; shift < 64; shift += 8) {
      std::uint64_t kept = (keep >> shift) & 0xFF;
      if (kept == 0) continue;
      std::uint64_t w = chunk.words[shift / 8];
      if (kept == 0xFF) {
        store(out, w);
        out += 8;
        continue;
      }
      // Every byte is written and the kept ones stay: how many a word keeps
      // follows no pattern a branch could learn.
      for (unsigned i = 0; i < 8; ++i) {
        *out = static_cast<std::uint8_t>(w >> (8 * i));
        out += (kept >> i) & 1;
      }
    }
    return static_cast<std::size_t>(out - start);
  }
};

}  // namespace

// Flattened, so that the chunk algebra is compiled inside it as one
// function.
[[gnu::flatten]] void scanApiListWithWords(ApiListCopyState& state, const std::uint8_t* block,
                                           std::size_t size) {
  scanBlockWith<WordKernel>(state, block, size);
}

}  // namespace qorven
