// The list copy 64 bytes at a time, in one pass over each chunk.
//
// A kernel classifies a chunk once into 64-bit masks, bit i for byte i: line
// feeds, carriage returns, "#", Ctrl-Z and the bytes that end a name (comma,
// line feed, zero). From those masks alone it works out which bytes the
// payload keeps, and then packs them. Carriage returns are dropped by the
// packing, comments and the text after a comma are simply not kept, and a
// line feed that ends a name is kept as the name's zero byte. What carries
// from one chunk to the next is small: whether a name is in progress,
// whether the next character starts a piece, and the current piece's length.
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
// Most chunks of a list, though, are whole lines of names, ended by line
// feeds or by carriage returns and line feeds, and for them most of that
// work is idle. Such chunks are taken in runs: each chunk is written at
// once with its line feeds as zero bytes and its carriage returns dropped,
// and only then checked (no other byte below ',' + 1, no empty line, no
// piece at its full length); a chunk that fails ends the run and is taken
// again the long way. Dropping a carriage return moves the bytes after it
// down by one within their 8 or 16 bytes, which a run allows once in each.
//
// The kernels differ only in how they classify, pack and write the chunks
// of a run: with 64-bit words (any processor, either byte order) or with
// AVX2 vectors, chosen once per run by what the processor offers.
#include "xdc/api_list_kernels.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && !defined(QORVEN_PORTABLE_SCAN)
#define QORVEN_LIST_AVX2 1
#include <immintrin.h>
#endif

namespace qorven {

namespace {

constexpr std::size_t CHUNK = 64;
constexpr std::uint64_t ALL = ~std::uint64_t{0};
constexpr std::uint8_t CARRIAGE_RETURN = 13;
constexpr std::uint8_t CTRL_Z = 26;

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

// The common chunk: whole lines that are names, of which only the line feeds
// change, into the names' zero bytes. Takes it and returns true, or leaves
// the chunk to takeChunk.
template <typename Kernel>
inline bool takePlainChunk(ApiListScan& scan, const typename Kernel::Chunk& chunk,
                           const ChunkMasks& m, std::uint64_t valid) {
  std::uint64_t lineFeeds = m.lineFeeds;
  std::uint64_t others = m.carriageReturns | m.hashes | m.ctrlZs | (m.nameEnds ^ lineFeeds);
  if (valid != ALL || others != 0 || !(scan.inName || scan.pieceStartsNext)) return false;
  if (((lineFeeds << 1 | (scan.pieceStartsNext ? 1 : 0)) & lineFeeds) != 0) return false;
  std::uint64_t firstLine = lineFeeds == 0 ? CHUNK : countBits(lineFeeds ^ (lineFeeds - 1));
  std::uint64_t taken = scan.pieceStartsNext ? 0 : scan.pieceLength;
  if (taken + firstLine > API_PIECE_CAPACITY) return false;
  Kernel::storeWithoutLineFeeds(chunk, scan.room);
  scan.room += CHUNK;
  scan.entryCount += countBits(lineFeeds);
  bool endsOnLineFeed = (lineFeeds >> 63) != 0;
  scan.inName = !endsOnLineFeed;
  scan.pieceStartsNext = endsOnLineFeed;
  scan.pieceLength =
      lineFeeds == 0 ? taken + CHUNK : 63u - static_cast<unsigned>(highestIndex(lineFeeds));
  return true;
}

// A chunk of a run of lines: its line feeds and carriage returns, the only
// bytes below ',' + 1 it holds.
struct LineChunk {
  std::uint64_t lineFeeds;
  std::uint64_t carriageReturns;
};

// Whether a chunk joins a run: it holds a line feed, no line in it is
// empty once its carriage returns are gone, and the piece in progress, with
// `longest` characters left before its full length, does not reach it
// before the chunk's first line feed. `previous` (bit 0) tells whether a
// piece starts with the chunk's first character; `*next`, set when the chunk
// joins, whether one starts with the next chunk's. A piece starts after a
// line feed, or after the run of carriage returns that follows one.
inline bool joinsLineRun(const LineChunk& c, std::uint64_t previous, std::uint64_t longest,
                         std::uint64_t* next) {
  std::uint64_t lineFeeds = c.lineFeeds;
  std::uint64_t returns = c.carriageReturns;
  if (lineFeeds == 0) return false;
  std::uint64_t after = lineFeeds << 1 | previous;
  std::uint64_t carried = 0;
  bool carriedOut = __builtin_add_overflow(returns, after & returns, &carried);
  std::uint64_t empty = (after | carried) & ~returns & lineFeeds;
  // A carriage return before the first line feed is counted, as if it were
  // a character: at worst the chunk is left to takeChunk.
  if (empty != 0 || static_cast<std::uint64_t>(std::countr_zero(lineFeeds)) >= longest) {
    return false;
  }
  *next = (lineFeeds >> 63) | (carriedOut ? 1 : 0);
  return true;
}

// Where a run of lines stands: the next chunk, where its bytes go, and what
// that chunk must fit.
struct LineRun {
  std::size_t at;
  std::uint8_t* room;
  std::uint64_t previous;  // as in joinsLineRun
  std::uint64_t longest;   // as in joinsLineRun
  std::uint64_t names;
  LineChunk last;  // the last chunk taken
};

// Takes chunks into the run while they join it, with carriage returns
// dropped or, for a list without them, not looked for. Returns whether it
// stopped at a chunk that might join once they are.
template <typename Kernel, bool WITH_RETURNS>
inline bool extendLineRun(LineRun& run, const std::uint8_t* block, std::size_t size) {
  for (; run.at + CHUNK <= size; run.at += CHUNK) {
    LineChunk c{};
    // The chunk is written before it is known to join the run; the room
    // holds it either way, and `room` moves only when it joins.
    std::size_t written = Kernel::template storeLines<WITH_RETURNS>(block + run.at, &c, run.room);
    if (written == 0) return !WITH_RETURNS;
    if (!joinsLineRun(c, run.previous, run.longest, &run.previous)) return false;
    run.room += written;
    run.names += countBits(c.lineFeeds);
    run.last = c;
    run.longest = API_PIECE_CAPACITY;
  }
  return false;
}

// Takes chunks from `at` on as long as they are lines of names ended by line
// feeds, with carriage returns anywhere, and returns where it stopped. Since
// every chunk of the run holds a line feed, a line that begins in the run is
// at most 127 characters long, so only the piece in progress when the run
// starts can reach its full length, and the first chunk checks it. The state
// is written back once, at the end.
template <typename Kernel>
std::size_t takeLinesWith(ApiListScan& scan, const std::uint8_t* block, std::size_t at,
                          std::size_t size) {
  std::uint64_t previous = scan.pieceStartsNext ? 1 : 0;
  if (previous == 0 && !scan.inName) return at;
  std::uint64_t longest = API_PIECE_CAPACITY - (previous != 0 ? 0 : scan.pieceLength);
  LineRun run{at, scan.room, previous, longest, 0, {}};
  // Lines end the same way throughout most lists: once a carriage return is
  // met, the run looks for them in every chunk after it.
  if (extendLineRun<Kernel, false>(run, block, size)) {
    extendLineRun<Kernel, true>(run, block, size);
  }
  if (run.names == 0) return at;
  scan.room = run.room;
  scan.entryCount += run.names;
  scan.pieceStartsNext = run.previous != 0;
  scan.inName = run.previous == 0;
  // The characters after the last line feed.
  std::uint64_t tail = ~lowBits(static_cast<std::size_t>(highestIndex(run.last.lineFeeds)) + 1);
  scan.pieceLength = countBits(tail & ~run.last.carriageReturns);
  return run.at;
}

// When the block's loop tries a line run. It tries one after a chunk taken
// alone that was lines of names all the same; and when a run fails at its
// first chunk, it lets 1, 2, 4 and so on up to 64 such chunks pass before
// the next try, so that a list where runs seldom hold, with comments and
// commas on most lines, does not pay for one at every chunk.
struct RunPacing {
  bool suits = true;  // the chunk before was lines of names
  unsigned wait = 0;  // chunks that suit to let pass before the next try
  unsigned pause = 1;
};

inline bool mayTryLineRun(RunPacing& pacing) {
  if (!pacing.suits) return false;
  if (pacing.wait == 0) return true;
  --pacing.wait;
  return false;
}

inline void noteLineRun(RunPacing& pacing, bool took) {
  if (took) {
    pacing.pause = 1;
    return;
  }
  pacing.wait = pacing.pause;
  if (pacing.pause < 64) pacing.pause *= 2;
}

// Whether the chunk is lines of names, as 1 or 0 and without a branch: in
// a list where runs do not pay, it is true in no pattern.
inline unsigned suitsLineRun(const ChunkMasks& m) {
  std::uint64_t others = m.hashes | m.ctrlZs | (m.nameEnds ^ m.lineFeeds);
  return static_cast<unsigned>(m.lineFeeds != 0) & static_cast<unsigned>(others == 0);
}

// The chunk the block's loop takes alone, up to a Ctrl-Z if it holds one.
template <typename Kernel>
inline void takeChunkAlone(ApiListScan& scan, const typename Kernel::Chunk& chunk,
                           const ChunkMasks& m, std::uint64_t valid) {
  std::uint64_t ctrlZs = m.ctrlZs & valid;
  if (ctrlZs != 0) {
    // Nothing from the Ctrl-Z on is read.
    valid &= lowestBit(ctrlZs) - 1;
    scan.ended = true;
  }
  takeChunk<Kernel>(scan, chunk, m, valid);
}

// Takes the block's chunks, with line runs and plain chunks where
// IN_RUNS, and returns how many chunks were lines of names (runs included).
template <typename Kernel, bool IN_RUNS>
std::size_t scanChunksOf(ApiListScan& shared, const std::uint8_t* block, std::size_t size) {
  ApiListScan scan = shared;
  RunPacing pacing;
  std::size_t lineChunks = 0;
  for (std::size_t at = 0; at < size && !scan.ended;) {
    if (IN_RUNS && mayTryLineRun(pacing)) {
      std::size_t runEnd = Kernel::takeLineRun(scan, block, at, size);
      noteLineRun(pacing, runEnd != at);
      if (runEnd != at) {
        lineChunks += (runEnd - at) / CHUNK;
        at = runEnd;
        continue;
      }
    }
    std::uint64_t valid = lowBits(size - at);
    typename Kernel::Chunk chunk;
    ChunkMasks m = Kernel::template classify<IN_RUNS>(block + at, &chunk);
    unsigned suits = suitsLineRun(m);
    pacing.suits = suits != 0;
    lineChunks += suits;
    if (!IN_RUNS || !takePlainChunk<Kernel>(scan, chunk, m, valid)) {
      takeChunkAlone<Kernel>(scan, chunk, m, valid);
    }
    at += CHUNK;
  }
  shared = scan;
  return lineChunks;
}

// Runs pay where nearly all chunks are lines of names. Where they are not,
// as in a list with a comment or a comma on one line in ten, trying them and
// taking the chunks between them one way and another costs more than taking
// every chunk the general way, whose branches then follow no pattern the
// processor could learn. Each block is taken the way that suited the one
// before: in runs where at least four in five of its chunks were lines of
// names (in lists made for the purpose, runs won up to about one odd line in
// twenty and lost from one in ten). The state is worked on in a copy,
// written back once, so that the compiler may keep it in registers.
template <typename Kernel>
void scanBlockWith(ApiListScan& scan, const std::uint8_t* block, std::size_t size) {
  std::size_t lineChunks = scan.linesInRuns ? scanChunksOf<Kernel, true>(scan, block, size)
                                            : scanChunksOf<Kernel, false>(scan, block, size);
  scan.linesInRuns = 5 * lineChunks * CHUNK >= 4 * size;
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

  // `w` with the line feeds that `lineFeeds` marks (0x80 in their bytes) as
  // zero bytes: 0x80 >> 4 | 0x80 >> 6 is a line feed's own value.
  static std::uint64_t withoutLineFeeds(std::uint64_t w, std::uint64_t lineFeeds) {
    static_assert((0x80 >> 4 | 0x80 >> 6) == '\n');
    return w ^ (lineFeeds >> 4 | lineFeeds >> 6);
  }

  // The high bits of the eight bytes as eight bits, byte 0 lowest.
  static std::uint64_t gather(std::uint64_t highs) {
    return ((highs >> 7) * 0x0102040810204080u) >> 56;
  }

  // The chunk's words as the payload has them where it keeps them: line
  // feeds and commas as zero bytes. A kept byte that ends a name is its zero
  // byte, and no other kept byte is either.
  struct Chunk {
    std::uint64_t words[8];
  };

  // The masks of a chunk. A word that holds no byte below ',' + 1 but line
  // feeds is not looked at further. The kernels' classify may be asked to
  // go without such a shortcut (see Avx2Kernel::classify); here the masks it
  // skips cost more than the branch, even where it follows no pattern.
  template <bool>
  static ChunkMasks classify(const std::uint8_t* p, Chunk* chunk) {
    ChunkMasks m{};
    for (unsigned shift = 0; shift < 64; shift += 8) {
      std::uint64_t w = load(p + shift);
      std::uint64_t lineFeeds = equalBytes(w, '\n');
      m.lineFeeds |= gather(lineFeeds) << shift;
      chunk->words[shift / 8] = withoutLineFeeds(w, lineFeeds);
      // Every other byte the rules look at is below ',' + 1; most words of
      // a list hold none of them.
      std::uint64_t others = w | lineFeeds;
      if (((others - ONES * (',' + 1)) & ~others & HIGHS) == 0) continue;
      std::uint64_t commas = equalBytes(w, ',');
      chunk->words[shift / 8] &= ~((commas >> 7) * 0xFF);
      m.carriageReturns |= gather(equalBytes(w, CARRIAGE_RETURN)) << shift;
      m.hashes |= gather(equalBytes(w, '#')) << shift;
      m.ctrlZs |= gather(equalBytes(w, CTRL_Z)) << shift;
      m.nameEnds |= gather(commas | equalBytes(w, 0)) << shift;
    }
    m.nameEnds |= m.lineFeeds;
    return m;
  }

  static void storeWithoutLineFeeds(const Chunk& chunk, std::uint8_t* out) {
    for (unsigned at = 0; at < 64; at += 8) store(out + at, chunk.words[at / 8]);
  }

  // The run of lines is compiled apart from the rest of the block's loop, so
  // that the state it needs has the registers to itself.
  [[gnu::noinline, gnu::flatten]] static std::size_t takeLineRun(ApiListScan& scan,
                                                                 const std::uint8_t* block,
                                                                 std::size_t at, std::size_t size) {
    return takeLinesWith<WordKernel>(scan, block, at, size);
  }

  // Writes the chunk with its line feeds as zero bytes and without its
  // carriage returns, and returns how many bytes that is; or returns 0, when
  // the chunk holds another byte below ',' + 1, two carriage returns in one
  // word, or any carriage return when they are not looked for. Each word is
  // written where the ones before it end.
  template <bool WITH_RETURNS>
  static std::size_t storeLines(const std::uint8_t* p, LineChunk* c, std::uint8_t* out) {
    if constexpr (WITH_RETURNS) {
      return storeReturnLines(p, c, out);
    } else {
      return storeLineFeedLines(p, c, out);
    }
  }

  // The masks are gathered in locals and stored once: the bytes written in
  // between might alias them, as far as the compiler knows, and would make
  // it store and load them again for every word.
  static std::size_t storeReturnLines(const std::uint8_t* p, LineChunk* c, std::uint8_t* out) {
    std::uint64_t odd = 0;
    std::uint64_t allLineFeeds = 0;
    std::uint64_t allReturns = 0;
    std::uint8_t* to = out;
    for (unsigned shift = 0; shift < 64; shift += 8) {
      std::uint64_t w = load(p + shift);
      std::uint64_t lineFeeds = equalBytes(w, '\n');
      std::uint64_t returns = equalBytes(w, CARRIAGE_RETURN);
      std::uint64_t others = w | lineFeeds | returns;
      odd |= (others - ONES * (',' + 1)) & ~others;
      w = withoutLineFeeds(w, lineFeeds);
      // The bytes below the carriage return stay, those above move down by
      // one; with none, all stay. (A word with two fails the count below,
      // so `below` need not find the lower one.)
      std::uint64_t below = (returns >> 7) - 1;
      store(to, (w & below) | ((w >> 8) & ~below));
      // One byte fewer where there is a carriage return (and the top bit of
      // `below` clear), without a branch: about half the words of such a
      // list hold one, in no pattern.
      to += 7 + (below >> 63);
      allLineFeeds |= gather(lineFeeds) << shift;
      allReturns |= gather(returns) << shift;
    }
    c->lineFeeds = allLineFeeds;
    c->carriageReturns = allReturns;
    // Each word with a carriage return gave up one byte; a word with two
    // kept its second, and then there are more of them than bytes given up.
    auto written = static_cast<std::size_t>(to - out);
    if (countBits(allReturns) != CHUNK - written) return 0;
    return (odd & HIGHS) == 0 ? written : 0;
  }

  static std::size_t storeLineFeedLines(const std::uint8_t* p, LineChunk* c, std::uint8_t* out) {
    std::uint64_t odd = 0;
    std::uint64_t allLineFeeds = 0;
    for (unsigned shift = 0; shift < 64; shift += 8) {
      std::uint64_t w = load(p + shift);
      std::uint64_t lineFeeds = equalBytes(w, '\n');
      std::uint64_t others = w | lineFeeds;
      odd |= (others - ONES * (',' + 1)) & ~others;
      store(out + shift, withoutLineFeeds(w, lineFeeds));
      allLineFeeds |= gather(lineFeeds) << shift;
    }
    c->lineFeeds = allLineFeeds;
    return (odd & HIGHS) == 0 ? CHUNK : 0;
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

#if defined(QORVEN_LIST_AVX2)
// For every 8-bit mask of bytes to keep, the byte shuffle that packs them to
// the front of an 8-byte group.
struct PackingTable {
  std::uint8_t shuffle[256][8];
};

constexpr PackingTable makePackingTable() {
  PackingTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    std::uint8_t kept = 0;
    for (std::uint8_t i = 0; i < 8; ++i) {
      if ((mask & (1u << i)) != 0) table.shuffle[mask][kept++] = i;
    }
    for (std::uint8_t i = kept; i < 8; ++i) table.shuffle[mask][i] = 0x80;
  }
  return table;
}

constexpr PackingTable PACKING = makePackingTable();

struct Avx2Kernel {
  [[gnu::target("avx2")]] static std::uint64_t bitsOf(__m256i low, __m256i high) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high)))
               << 32 |
           static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
  }

  [[gnu::target("avx2")]] static __m256i nameEnds(__m256i v) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(',')),
                                           _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
                           _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
  }

  [[gnu::target("avx2")]] static std::uint64_t equalBits(__m256i low, __m256i high,
                                                         std::uint8_t c) {
    __m256i value = _mm256_set1_epi8(static_cast<char>(c));
    return bitsOf(_mm256_cmpeq_epi8(low, value), _mm256_cmpeq_epi8(high, value));
  }

  // The chunk as the payload has it where it keeps it, as WordKernel::Chunk.
  struct Chunk {
    __m256i low;
    __m256i high;
  };

  // As WordKernel::classify, for the whole chunk at once, and with the
  // shortcut only where SHORTCUT: it pays where chunks of plain lines come in
  // long stretches, as in a list taken in runs, and costs where they come
  // and go in no pattern.
  template <bool SHORTCUT>
  [[gnu::target("avx2")]] static ChunkMasks classify(const std::uint8_t* p, Chunk* chunk) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i comma = _mm256_set1_epi8(',');
    __m256i lineFeed = _mm256_set1_epi8('\n');
    __m256i lineFeedsLow = _mm256_cmpeq_epi8(low, lineFeed);
    __m256i lineFeedsHigh = _mm256_cmpeq_epi8(high, lineFeed);
    ChunkMasks m{};
    m.lineFeeds = bitsOf(lineFeedsLow, lineFeedsHigh);
    m.nameEnds = m.lineFeeds;
    std::uint64_t lowBytes = bitsOf(_mm256_cmpeq_epi8(_mm256_min_epu8(low, comma), low),
                                    _mm256_cmpeq_epi8(_mm256_min_epu8(high, comma), high));
    if (SHORTCUT && lowBytes == m.lineFeeds) {
      chunk->low = _mm256_andnot_si256(lineFeedsLow, low);
      chunk->high = _mm256_andnot_si256(lineFeedsHigh, high);
      return m;
    }
    m.carriageReturns = equalBits(low, high, CARRIAGE_RETURN);
    m.hashes = equalBits(low, high, '#');
    m.ctrlZs = equalBits(low, high, CTRL_Z);
    __m256i endsLow = nameEnds(low);
    __m256i endsHigh = nameEnds(high);
    m.nameEnds = bitsOf(endsLow, endsHigh);
    chunk->low = _mm256_andnot_si256(endsLow, low);
    chunk->high = _mm256_andnot_si256(endsHigh, high);
    return m;
  }

  [[gnu::target("avx2")]] static void storeWithoutLineFeeds(const Chunk& chunk, std::uint8_t* out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chunk.low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), chunk.high);
  }

  [[gnu::target("avx2,popcnt,bmi"), gnu::noinline, gnu::flatten]] static std::size_t takeLineRun(
      ApiListScan& scan, const std::uint8_t* block, std::size_t at, std::size_t size) {
    return takeLinesWith<Avx2Kernel>(scan, block, at, size);
  }

  // As WordKernel::storeLines; also returns 0 for a chunk with two carriage
  // returns in one 16-byte half of a vector, which droppingShuffle cannot drop.
  template <bool WITH_RETURNS>
  [[gnu::target("avx2,bmi")]] static std::size_t storeLines(const std::uint8_t* p, LineChunk* c,
                                                            std::uint8_t* out) {
    if constexpr (WITH_RETURNS) {
      return storeReturnLines(p, c, out);
    } else {
      return storeLineFeedLines(p, c, out);
    }
  }

  [[gnu::target("avx2")]] static std::size_t storeLineFeedLines(const std::uint8_t* p, LineChunk* c,
                                                                std::uint8_t* out) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i lineFeed = _mm256_set1_epi8('\n');
    __m256i comma = _mm256_set1_epi8(',');
    __m256i lineFeedsLow = _mm256_cmpeq_epi8(low, lineFeed);
    __m256i lineFeedsHigh = _mm256_cmpeq_epi8(high, lineFeed);
    __m256i odd = _mm256_or_si256(
        _mm256_andnot_si256(lineFeedsLow, _mm256_cmpeq_epi8(_mm256_min_epu8(low, comma), low)),
        _mm256_andnot_si256(lineFeedsHigh, _mm256_cmpeq_epi8(_mm256_min_epu8(high, comma), high)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_andnot_si256(lineFeedsLow, low));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_andnot_si256(lineFeedsHigh, high));
    c->lineFeeds = bitsOf(lineFeedsLow, lineFeedsHigh);
    return _mm256_testz_si256(odd, odd) != 0 ? CHUNK : 0;
  }

  [[gnu::target("avx2,bmi")]] static std::size_t storeReturnLines(const std::uint8_t* p,
                                                                  LineChunk* c, std::uint8_t* out) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i lineFeed = _mm256_set1_epi8('\n');
    __m256i carriageReturn = _mm256_set1_epi8(CARRIAGE_RETURN);
    __m256i comma = _mm256_set1_epi8(',');
    __m256i lineFeedsLow = _mm256_cmpeq_epi8(low, lineFeed);
    __m256i lineFeedsHigh = _mm256_cmpeq_epi8(high, lineFeed);
    __m256i returnsLow = _mm256_cmpeq_epi8(low, carriageReturn);
    __m256i returnsHigh = _mm256_cmpeq_epi8(high, carriageReturn);
    __m256i odd =
        _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(lineFeedsLow, returnsLow),
                                            _mm256_cmpeq_epi8(_mm256_min_epu8(low, comma), low)),
                        _mm256_andnot_si256(_mm256_or_si256(lineFeedsHigh, returnsHigh),
                                            _mm256_cmpeq_epi8(_mm256_min_epu8(high, comma), high)));
    low = _mm256_andnot_si256(lineFeedsLow, low);
    high = _mm256_andnot_si256(lineFeedsHigh, high);
    c->lineFeeds = bitsOf(lineFeedsLow, lineFeedsHigh);
    c->carriageReturns = bitsOf(returnsLow, returnsHigh);
    std::uint64_t returns = c->carriageReturns;
    if (returns == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), high);
      return _mm256_testz_si256(odd, odd) != 0 ? CHUNK : 0;
    }
    low = _mm256_shuffle_epi8(low, droppingShuffle(returnsLow, &odd));
    high = _mm256_shuffle_epi8(high, droppingShuffle(returnsHigh, &odd));
    // Each 16 bytes hold at most one carriage return now, so they shrink by
    // one where they hold any.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 - countBits(returns & 0xFFFF)),
                     _mm256_extracti128_si256(low, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 - countBits(returns & 0xFFFFFFFF)),
                     _mm256_castsi256_si128(high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48 - countBits(returns & 0xFFFFFFFFFFFF)),
                     _mm256_extracti128_si256(high, 1));
    return _mm256_testz_si256(odd, odd) != 0 ? CHUNK - countBits(returns) : 0;
  }

  // The shuffle that drops the carriage return that `returns` marks in each
  // 16 bytes, if any, by moving the bytes after it down by one. A second one
  // in the same 16 bytes is marked in `odd`.
  [[gnu::target("avx2")]] static __m256i droppingShuffle(__m256i returns, __m256i* odd) {
    // From the carriage return to the end of its 16 bytes.
    __m256i from = _mm256_or_si256(returns, _mm256_slli_si256(returns, 1));
    from = _mm256_or_si256(from, _mm256_slli_si256(from, 2));
    from = _mm256_or_si256(from, _mm256_slli_si256(from, 4));
    from = _mm256_or_si256(from, _mm256_slli_si256(from, 8));
    *odd = _mm256_or_si256(*odd, _mm256_and_si256(returns, _mm256_slli_si256(from, 1)));
    __m256i places = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2,
                                      3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm256_sub_epi8(places, from);
  }

  // As WordKernel::pack. May write up to 16 bytes past.
  [[gnu::target("avx2")]] static std::size_t pack(const Chunk& chunk, std::uint64_t keep,
                                                  std::uint8_t* out) {
    std::uint8_t* start = out;
    out = packSixteen(_mm256_castsi256_si128(chunk.low), keep & 0xFFFF, out);
    out = packSixteen(_mm256_extracti128_si256(chunk.low, 1), (keep >> 16) & 0xFFFF, out);
    out = packSixteen(_mm256_castsi256_si128(chunk.high), (keep >> 32) & 0xFFFF, out);
    out = packSixteen(_mm256_extracti128_si256(chunk.high, 1), keep >> 48, out);
    return static_cast<std::size_t>(out - start);
  }

  [[gnu::target("avx2")]] static std::uint8_t* packSixteen(__m128i v, std::uint64_t kept,
                                                           std::uint8_t* out) {
    unsigned low = kept & 0xFF;
    unsigned high = (kept >> 8) & 0xFF;
    __m128i shuffle = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(PACKING.shuffle[low])),
        _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(PACKING.shuffle[high])),
                     _mm_set1_epi8(8)));
    __m128i packed = _mm_shuffle_epi8(v, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    out += countBits(low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_srli_si128(packed, 8));
    return out + countBits(high);
  }
};

[[gnu::target("avx2,popcnt,bmi"), gnu::flatten]] void scanWithAvx2(ApiListScan& scan,
                                                                   const std::uint8_t* block,
                                                                   std::size_t size) {
  scanBlockWith<Avx2Kernel>(scan, block, size);
}

bool processorHasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi");
}
#endif

}  // namespace

bool apiListKernelAvailable(ApiListKernel kernel) {
  switch (kernel) {
    case API_LIST_KERNEL_RULES:
    case API_LIST_KERNEL_WORDS:
      return true;
    case API_LIST_KERNEL_AVX2:
#if defined(QORVEN_LIST_AVX2)
      return processorHasAvx2();
#else
      return false;
#endif
    case API_LIST_KERNEL_COUNT:
      break;
  }
  return false;
}

ApiListKernel fastestApiListKernel() {
  return apiListKernelAvailable(API_LIST_KERNEL_AVX2) ? API_LIST_KERNEL_AVX2
                                                      : API_LIST_KERNEL_WORDS;
}

ApiListBlockScan apiListBlockScan(ApiListKernel kernel) {
  switch (kernel) {
    case API_LIST_KERNEL_RULES:
      return scanApiListByRules;
#if defined(QORVEN_LIST_AVX2)
    case API_LIST_KERNEL_AVX2:
      return scanWithAvx2;
#endif
    default:
      return scanWithWords;
  }
}

}  // namespace qorven
