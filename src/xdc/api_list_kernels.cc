// The list copy 64 bytes at a time: runs of chunks that are plain lines of
// names (see takeLineRun), and the chunks between them one by one.
//
// A kernel classifies such a chunk into 64-bit masks, bit i for byte i: line
// feeds, carriage returns, "#", Ctrl-Z and the bytes that end a name (comma,
// line feed, zero). From those masks alone it works out which bytes the
// payload keeps, and then packs them. Carriage returns are dropped by the
// packing, comments and the text after a comma are simply not kept, and a
// byte that ends a name is kept as the name's zero byte. What carries from
// one chunk to the next is small: whether a name is in progress, whether the
// next character starts a piece, and the current piece's length.
//
// The masks are worked with as sums: a piece's first character is the kept
// byte after a line feed, and a name runs from there to the next byte that
// ends a name. Adding a name's first bit to the mask of bytes that do not
// end a name carries through exactly the name and stops at its end, so one
// addition finds every name in the chunk and, by its carry out, whether the
// last one goes on into the next chunk. Carriage returns take no part in
// the text, so a piece that would start on one starts after the run of them,
// again by a carry.
//
// A piece of API_PIECE_CAPACITY characters ends without a line feed. Only
// the first line of a chunk can reach that length inside it, so such a
// chunk is taken as two segments, before and after the piece's end.
//
// The kernels differ only in how they classify and pack a chunk: with 64-bit
// words (any processor, either byte order) or with AVX-512, whose byte
// compress packs a whole chunk in one instruction.
#include "xdc/api_list_kernels.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && !defined(QORVEN_PORTABLE_SCAN)
#define QORVEN_LIST_VBMI2 1
#include <immintrin.h>
#endif

namespace qorven {

namespace {

constexpr std::size_t CHUNK = 64;
constexpr std::uint64_t ALL = ~std::uint64_t{0};

struct ChunkMasks {
  std::uint64_t lineFeeds;
  std::uint64_t carriageReturns;
  std::uint64_t hashes;
  std::uint64_t nameEnds;  // comma, line feed or zero byte
  std::uint64_t ctrlZs;
};

// The part of a chunk taken in one go.
struct Segment {
  std::uint64_t valid;   // the bytes of the segment
  std::uint64_t kept;    // those that are characters, not carriage returns
  std::uint64_t starts;  // characters that begin a piece
};

inline std::uint64_t lowBits(std::size_t count) {
  return count >= 64 ? ALL : (std::uint64_t{1} << count) - 1;
}

inline std::uint64_t lowestBit(std::uint64_t x) { return x & (0 - x); }

inline int highestIndex(std::uint64_t x) { return 63 - std::countl_zero(x); }

// Written out rather than std::popcount, which on processors without a
// popcount instruction calls into a runtime library the command does not
// otherwise link; compilers turn this form into the instruction where the
// kernel's target has one.
inline std::uint64_t countBits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return (x * 0x0101010101010101u) >> 56;
}

// The index of set bit number `n` (from 0) of `bits`, which has more.
inline std::size_t selectBit(std::uint64_t bits, std::size_t n) {
  if ((bits & lowBits(n + 1)) == lowBits(n + 1)) return n;  // no carriage return before it
  for (; n > 0; --n) bits &= bits - 1;
  return static_cast<std::size_t>(std::countr_zero(bits));
}

// The characters whose previous character is a line feed, and the segment's
// first character when `first` (its lowest bit) is set.
inline std::uint64_t pieceStarts(const ChunkMasks& m, std::uint64_t valid, std::uint64_t first) {
  std::uint64_t kept = valid & ~m.carriageReturns;
  std::uint64_t after = (m.lineFeeds << 1) | first;
  std::uint64_t returns = m.carriageReturns & valid;
  // A start on a carriage return carries to the end of the run of them.
  return (after & kept) | ((returns + (after & returns)) & kept);
}

// Takes a segment in which no piece reaches its full length before its end.
template <typename Kernel>
inline void takeSegment(ApiListScan& scan, const typename Kernel::Chunk& chunk, const ChunkMasks& m,
                        const Segment& s) {
  if (s.valid == 0) return;  // nothing to take, and no first byte to carry a name into
  std::uint64_t ends = m.nameEnds & s.valid;
  std::uint64_t begins =
      (s.starts & ~m.hashes & ~m.lineFeeds) | (scan.inName ? lowestBit(s.valid) : 0);
  std::uint64_t sum = 0;
  bool running = __builtin_add_overflow(~ends, begins, &sum);
  // Where a carry stopped, a name ended: its end becomes the zero byte.
  std::uint64_t finished = sum & ends;
  std::uint64_t keep = (~ends & ~sum & s.kept) | finished;
  scan.room += Kernel::pack(chunk, keep, scan.room);
  scan.entryCount += countBits(finished);
  scan.inName = running;
  if (s.kept != 0) scan.pieceStartsNext = ((m.lineFeeds >> highestIndex(s.kept)) & 1) != 0;
  if (s.starts != 0) {
    scan.pieceLength = countBits(s.kept >> highestIndex(s.starts));
  } else {
    scan.pieceLength += countBits(s.kept);
  }
}

// Whether the piece in progress reaches its full length inside the chunk,
// and if so at which byte the next piece starts.
inline bool reachesPieceEnd(const ApiListScan& scan, const Segment& s, std::size_t* next) {
  if (scan.pieceLength + CHUNK <= API_PIECE_CAPACITY) return false;
  std::uint64_t before = s.starts == 0 ? s.kept : s.kept & (lowestBit(s.starts) - 1);
  std::uint64_t left = API_PIECE_CAPACITY - scan.pieceLength;
  if (countBits(before) <= left) return false;
  *next = selectBit(before, static_cast<std::size_t>(left));
  return true;
}

template <typename Kernel>
void takeChunkAcrossPieceEnd(ApiListScan& scan, const typename Kernel::Chunk& chunk,
                             const ChunkMasks& m, const Segment& whole, std::size_t next) {
  std::uint64_t below = lowBits(next);
  takeSegment<Kernel>(scan, chunk, m, Segment{whole.valid & below, whole.kept & below, 0});
  if (scan.inName) finishApiName(scan);  // a full piece ends its name
  std::uint64_t valid = whole.valid & ~below;
  std::uint64_t first = std::uint64_t{1} << next;
  takeSegment<Kernel>(scan, chunk, m,
                      Segment{valid, whole.kept & ~below, pieceStarts(m, valid, first)});
}

template <typename Kernel>
inline void takeChunk(ApiListScan& scan, const typename Kernel::Chunk& chunk, const ChunkMasks& m,
                      std::uint64_t valid) {
  Segment whole{valid, valid & ~m.carriageReturns,
                pieceStarts(m, valid, scan.pieceStartsNext ? 1 : 0)};
  std::size_t next = 0;
  if (reachesPieceEnd(scan, whole, &next)) {
    takeChunkAcrossPieceEnd<Kernel>(scan, chunk, m, whole, next);
  } else {
    takeSegment<Kernel>(scan, chunk, m, whole);
  }
}

// A chunk of lines of names and nothing else: the line feeds and carriage
// returns that end them, the only bytes below ',' + 1 it holds.
struct LineChunk {
  std::uint64_t lineFeeds;
  std::uint64_t carriageReturns;
};

// Most chunks of a list are such lines, and for them the work of takeChunk is
// idle: a run of them is written as it is met, each chunk with its line feeds
// as zero bytes and its carriage returns dropped, and checked after (each
// holds a line feed, none is empty once its carriage returns are gone). So a
// line that begins in the run is shorter than two chunks, and only the piece
// in progress when the run starts can reach its full length: the first chunk
// checks it, counting a carriage return before its first line feed as if it
// were a character (at worst the chunk goes to takeChunk). The state is
// written back once, at the end. Returns where the run stopped.
template <typename Kernel>
inline std::size_t takeLineRun(ApiListScan& scan, const std::uint8_t* block, std::size_t at,
                               std::size_t size) {
  if (!scan.inName && !scan.pieceStartsNext) return at;
  // Bit 0: a piece starts with the next chunk's first character, after the
  // run of carriage returns that may stand there.
  std::uint64_t previous = scan.pieceStartsNext ? 1 : 0;
  std::uint64_t longest = API_PIECE_CAPACITY - (previous != 0 ? 0 : scan.pieceLength);
  std::uint8_t* room = scan.room;
  std::uint64_t names = 0;
  LineChunk last{};
  std::size_t start = at;
  for (; at + CHUNK <= size; at += CHUNK) {
    LineChunk c;
    std::size_t kept = Kernel::packLines(block + at, &c, room);
    std::uint64_t after = c.lineFeeds << 1 | previous;
    std::uint64_t carried = 0;
    bool carriedOut =
        __builtin_add_overflow(c.carriageReturns, after & c.carriageReturns, &carried);
    std::uint64_t empty = (after | carried) & ~c.carriageReturns & c.lineFeeds;
    if (kept == 0 || c.lineFeeds == 0 || empty != 0 ||
        static_cast<std::uint64_t>(std::countr_zero(c.lineFeeds)) >= longest) {
      break;
    }
    previous = (c.lineFeeds >> 63) | (carriedOut ? 1 : 0);
    room += kept;
    names += countBits(c.lineFeeds);
    last = c;
    longest = API_PIECE_CAPACITY;
  }
  if (at == start) return at;
  scan.room = room;
  scan.entryCount += names;
  scan.pieceStartsNext = previous != 0;
  scan.inName = previous == 0;
  // The characters after the last line feed.
  std::uint64_t tail = ~lowBits(static_cast<std::size_t>(highestIndex(last.lineFeeds)) + 1);
  scan.pieceLength = countBits(tail & ~last.carriageReturns);
  return at;
}

// Takes the block's chunks, in runs of lines where they hold and one by one
// elsewhere, up to a Ctrl-Z if one is met. A run is tried only after a chunk
// taken alone that was lines itself. The state is worked on in a copy,
// written back once, so that the compiler may keep it in registers.
template <typename Kernel>
inline void scanBlockWith(ApiListScan& shared, const std::uint8_t* block, std::size_t size) {
  ApiListScan scan = shared;
  bool tryRun = true;
  for (std::size_t at = 0; at < size && !scan.ended;) {
    if (tryRun) {
      std::size_t runEnd = takeLineRun<Kernel>(scan, block, at, size);
      if (runEnd != at) {
        at = runEnd;
        continue;
      }
    }
    typename Kernel::Chunk chunk;
    ChunkMasks m = Kernel::classify(block + at, &chunk);
    tryRun = m.lineFeeds != 0 && (m.hashes | m.ctrlZs | (m.nameEnds & ~m.lineFeeds)) == 0;
    std::uint64_t valid = lowBits(size - at);
    std::uint64_t ctrlZs = m.ctrlZs & valid;
    if (ctrlZs != 0) {
      // Nothing from the Ctrl-Z on is read.
      valid &= lowestBit(ctrlZs) - 1;
      scan.ended = true;
    }
    takeChunk<Kernel>(scan, chunk, m, valid);
    at += CHUNK;
  }
  shared = scan;
}

// Plain C++ on 64-bit words, for processors without a vector kernel here.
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

// The kernels' entry points carry `flatten` so that the template code is
// compiled inside them, with their processor's instructions.
[[gnu::flatten]] void scanWithWords(ApiListScan& scan, const std::uint8_t* block,
                                    std::size_t size) {
  scanBlockWith<WordKernel>(scan, block, size);
}

#if defined(QORVEN_LIST_VBMI2)
#define QORVEN_VBMI2_TARGET "avx512f,avx512bw,avx512vbmi2,popcnt"

struct Vbmi2Kernel {
  // The chunk with the bytes that end a name as zero bytes.
  struct Chunk {
    __m512i bytes;
  };

  [[gnu::target(QORVEN_VBMI2_TARGET)]] static std::uint64_t equalBits(__m512i v, char c) {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
  }

  [[gnu::target(QORVEN_VBMI2_TARGET)]] static ChunkMasks classify(const std::uint8_t* p,
                                                                  Chunk* chunk) {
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
  [[gnu::target(QORVEN_VBMI2_TARGET)]] static std::size_t packLines(const std::uint8_t* p,
                                                                    LineChunk* c,
                                                                    std::uint8_t* out) {
    __m512i v = _mm512_loadu_si512(p);
    std::uint64_t lineFeeds = equalBits(v, '\n');
    std::uint64_t returns = equalBits(v, LIST_CARRIAGE_RETURN);
    std::uint64_t low = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(','));
    *c = LineChunk{lineFeeds, returns};
    _mm512_storeu_si512(out,
                        _mm512_maskz_compress_epi8(~returns, _mm512_maskz_mov_epi8(~lineFeeds, v)));
    return low == (lineFeeds | returns) ? CHUNK - countBits(returns) : 0;
  }

  // Writes all 64 bytes, the kept ones first: a compress straight to memory
  // is far slower than one into a register and a store on some processors.
  [[gnu::target(QORVEN_VBMI2_TARGET)]] static std::size_t pack(const Chunk& chunk,
                                                               std::uint64_t keep,
                                                               std::uint8_t* out) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, chunk.bytes));
    return countBits(keep);
  }
};

[[gnu::target(QORVEN_VBMI2_TARGET), gnu::flatten]] void scanWithVbmi2(ApiListScan& scan,
                                                                      const std::uint8_t* block,
                                                                      std::size_t size) {
  scanBlockWith<Vbmi2Kernel>(scan, block, size);
}
#endif

}  // namespace

bool apiListKernelAvailable(ApiListKernel kernel) {
#if defined(QORVEN_LIST_VBMI2)
  if (kernel == API_LIST_KERNEL_VBMI2) {
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("popcnt");
  }
#endif
  return kernel == API_LIST_KERNEL_RULES || kernel == API_LIST_KERNEL_WORDS;
}

ApiListBlockScan apiListBlockScan(ApiListKernel kernel) {
  switch (kernel) {
    case API_LIST_KERNEL_RULES:
      return scanApiListByRules;
#if defined(QORVEN_LIST_VBMI2)
    case API_LIST_KERNEL_VBMI2:
      return scanWithVbmi2;
#endif
    default:
      return scanWithWords;
  }
}

}  // namespace qorven
