// The list copy 64 bytes at a time, for every faster kernel: runs of chunks
// that are plain lines of names (see takeLineRun), whole chunks inside a
// piece longer than them (takeLongPiece), and the chunks between them one
// by one.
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
// words (any processor, either byte order, api_list_words.cc) or with
// AVX-512, whose byte compress packs a whole chunk in one instruction
// (api_list_vbmi2.cc). Each gives scanBlockWith a `Kernel` with
//   Chunk                     the chunk's bytes, those that end a name as zeros;
//   classify(p, &chunk)       the masks of the 64 bytes at p, and their Chunk;
//   pack(chunk, keep, out)    the bytes `keep` marks, written one after the
//                             other; returns how many (it may write up to 64);
//   packLines(p, &lines, out) the chunk packed as takeLineRun needs it;
//   isNameChunk(p)            whether no byte of the 64 at p is below ',' + 1;
//   isQuietChunk(p)           whether none is below Ctrl-Z + 1.
//
// Everything here is in an unnamed namespace: each kernel's file compiles
// its own copy for its own processor, and the linker must not take the copy
// built with instructions a processor may lack for the other file's.
#ifndef QORVEN_XDC_API_LIST_CHUNKS_H_
#define QORVEN_XDC_API_LIST_CHUNKS_H_

#include <cstddef>
#include <cstdint>

#include "xdc/api_list_kernels.h"
#include "xdc/api_list_rules.h"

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

inline int highestIndex(std::uint64_t x) { return 63 - __builtin_clzll(x); }

// Written out rather than std::popcount, which on processors without a
// popcount instruction calls into a runtime library the command does not
// otherwise link; compilers turn this form into the instruction where the
// kernel's target has one.
inline std::uint32_t countBits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::uint32_t>((x * 0x0101010101010101u) >> 56);
}

// The index of set bit number `n` (from 0) of `bits`, which has more.
inline std::size_t selectBit(std::uint64_t bits, std::size_t n) {
  if ((bits & lowBits(n + 1)) == lowBits(n + 1)) return n;  // no carriage return before it
  for (; n > 0; --n) bits &= bits - 1;
  return static_cast<std::size_t>(__builtin_ctzll(bits));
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
inline void takeSegment(ApiListCopyState& state, const typename Kernel::Chunk& chunk,
                        const ChunkMasks& m, const Segment& s) {
  if (s.valid == 0) return;  // nothing to take, and no first byte to carry a name into
  std::uint64_t ends = m.nameEnds & s.valid;
  std::uint64_t begins =
      (s.starts & ~m.hashes & ~m.lineFeeds) | (state.rules.inName ? lowestBit(s.valid) : 0);
  std::uint64_t sum = 0;
  bool running = __builtin_add_overflow(~ends, begins, &sum);
  // Where a carry stopped, a name ended: its end becomes the zero byte.
  std::uint64_t finished = sum & ends;
  std::uint64_t keep = (~ends & ~sum & s.kept) | finished;
  state.room += Kernel::pack(chunk, keep, state.room);
  state.entryCount += countBits(finished);
  state.rules.inName = running;
  if (s.kept != 0) state.rules.pieceStartsNext = ((m.lineFeeds >> highestIndex(s.kept)) & 1) != 0;
  if (s.starts != 0) {
    state.rules.pieceLength = countBits(s.kept >> highestIndex(s.starts));
  } else {
    state.rules.pieceLength += countBits(s.kept);
  }
}

// Whether the piece in progress reaches its full length inside the chunk,
// and if so at which byte the next piece starts.
inline bool reachesPieceEnd(const ApiListCopyState& state, const Segment& s, std::size_t* next) {
  if (state.rules.pieceLength + CHUNK <= API_PIECE_CAPACITY) return false;
  std::uint64_t before = s.starts == 0 ? s.kept : s.kept & (lowestBit(s.starts) - 1);
  std::uint64_t left = API_PIECE_CAPACITY - state.rules.pieceLength;
  if (countBits(before) <= left) return false;
  *next = selectBit(before, static_cast<std::size_t>(left));
  return true;
}

template <typename Kernel>
void takeChunkAcrossPieceEnd(ApiListCopyState& state, const typename Kernel::Chunk& chunk,
                             const ChunkMasks& m, const Segment& whole, std::size_t next) {
  std::uint64_t below = lowBits(next);
  takeSegment<Kernel>(state, chunk, m, Segment{whole.valid & below, whole.kept & below, 0});
  if (state.rules.inName) {
    // A full piece ends its name.
    finishApiName(state);
    state.rules.inName = false;
  }
  std::uint64_t valid = whole.valid & ~below;
  std::uint64_t first = std::uint64_t{1} << next;
  takeSegment<Kernel>(state, chunk, m,
                      Segment{valid, whole.kept & ~below, pieceStarts(m, valid, first)});
}

template <typename Kernel>
inline void takeChunk(ApiListCopyState& state, const typename Kernel::Chunk& chunk,
                      const ChunkMasks& m, std::uint64_t valid) {
  Segment whole{valid, valid & ~m.carriageReturns,
                pieceStarts(m, valid, state.rules.pieceStartsNext ? 1 : 0)};
  std::size_t next = 0;
  if (reachesPieceEnd(state, whole, &next)) {
    takeChunkAcrossPieceEnd<Kernel>(state, chunk, m, whole, next);
  } else {
    takeSegment<Kernel>(state, chunk, m, whole);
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
inline std::size_t takeLineRun(ApiListCopyState& state, const std::uint8_t* block, std::size_t at,
                               std::size_t size) {
  if (!state.rules.inName && !state.rules.pieceStartsNext) return at;
  // Bit 0: a piece starts with the next chunk's first character, after the
  // run of carriage returns that may stand there.
  std::uint64_t previous = state.rules.pieceStartsNext ? 1 : 0;
  std::uint64_t longest = API_PIECE_CAPACITY - (previous != 0 ? 0 : state.rules.pieceLength);
  std::uint8_t* room = state.room;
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
        static_cast<std::uint64_t>(__builtin_ctzll(c.lineFeeds)) >= longest) {
      break;
    }
    previous = (c.lineFeeds >> 63) | (carriedOut ? 1 : 0);
    room += kept;
    names += countBits(c.lineFeeds);
    last = c;
    longest = API_PIECE_CAPACITY;
  }
  if (at == start) return at;
  state.room = room;
  state.entryCount += names;
  state.rules.pieceStartsNext = previous != 0;
  state.rules.inName = previous == 0;
  // The characters after the last line feed.
  std::uint64_t tail = ~lowBits(static_cast<std::size_t>(highestIndex(last.lineFeeds)) + 1);
  state.rules.pieceLength = countBits(tail & ~last.carriageReturns);
  return at;
}

// Copies the 64 bytes at `from` to `to`.
inline void copyChunk(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t bytes[CHUNK];
  __builtin_memcpy(bytes, from, CHUNK);
  __builtin_memcpy(to, bytes, CHUNK);
}

// Copies the 64 bytes at `from` to `to` with a zero byte put in before
// byte `cut`: 65 bytes. Both halves are read before either is written,
// since the payload may be made just in front of the chunk it reads.
inline void copyChunkCut(std::uint8_t* to, const std::uint8_t* from, std::size_t cut) {
  std::uint8_t head[CHUNK];
  std::uint8_t tail[CHUNK];
  __builtin_memcpy(head, from, CHUNK);
  __builtin_memcpy(tail, from + cut, CHUNK);
  __builtin_memcpy(to, head, CHUNK);
  to[cut] = 0;
  __builtin_memcpy(to + cut + 1, tail, CHUNK);
}

// A line longer than a chunk: while the piece in progress goes on through
// whole chunks with no line feed, each chunk is taken as a whole. Inside a
// name, a chunk of name bytes alone (none below ',' + 1) is copied as it is;
// where the piece fills up inside it, its name ends there with its zero and
// the chunk's rest starts the next piece's name, a name too since it holds
// neither "#" nor a line feed. In a piece whose text is not kept (a comment,
// or the text after a name's end), a chunk with no byte below a Ctrl-Z + 1
// (no line feed, carriage return or Ctrl-Z) is passed over, for as long as
// the piece cannot fill up inside it. Returns where the chunks stopped.
template <typename Kernel>
inline std::size_t takeLongPiece(ApiListCopyState& state, const std::uint8_t* block, std::size_t at,
                                 std::size_t size) {
  std::uint32_t length = state.rules.pieceLength;
  if (state.rules.inName) {
    std::uint8_t* room = state.room;
    std::uint64_t names = 0;
    for (; at + CHUNK <= size && Kernel::isNameChunk(block + at); at += CHUNK) {
      std::uint32_t left = static_cast<std::uint32_t>(API_PIECE_CAPACITY) - length;
      if (left >= CHUNK) {
        copyChunk(room, block + at);
        room += CHUNK;
        length += static_cast<std::uint32_t>(CHUNK);
        continue;
      }
      copyChunkCut(room, block + at, left);
      room += CHUNK + 1;
      ++names;
      length = static_cast<std::uint32_t>(CHUNK) - left;
    }
    state.room = room;
    state.entryCount += names;
  } else if (!state.rules.pieceStartsNext) {
    for (; at + CHUNK <= size && length + CHUNK <= API_PIECE_CAPACITY &&
           Kernel::isQuietChunk(block + at);
         at += CHUNK) {
      length += static_cast<std::uint32_t>(CHUNK);
    }
  }
  state.rules.pieceLength = length;
  return at;
}

// How many chunks of lines taken alone in a row lead back to a run of them:
// at first one; after each run shorter than RUN_WORTH_CHUNKS twice as many,
// up to RUN_AFTER_AT_MOST. Where lines of names are broken up by comments,
// notes after commas and empty lines, runs last a chunk or two, and the
// moves between them and the chunks alone cost more than the runs save;
// where such breaks are rare, the first long run brings the count back.
constexpr unsigned RUN_AFTER_AT_LEAST = 1;
constexpr unsigned RUN_AFTER_AT_MOST = 32;
constexpr std::size_t RUN_WORTH_CHUNKS = 4;

// Takes chunks one by one, and long pieces a chunk at a time, up to the
// end of the block or a Ctrl-Z, or until `runAfter` chunks in a row were
// lines themselves. Returns where it stopped.
template <typename Kernel>
inline std::size_t takeChunksAlone(ApiListCopyState& state, const std::uint8_t* block,
                                   std::size_t at, std::size_t size, unsigned runAfter) {
  bool tryLong = true;
  unsigned lineChunks = 0;
  while (at < size && !state.rules.ended) {
    if (tryLong) {
      tryLong = false;
      std::size_t longEnd = takeLongPiece<Kernel>(state, block, at, size);
      if (longEnd != at) {
        at = longEnd;
        lineChunks = 0;
        continue;
      }
    }
    typename Kernel::Chunk chunk;
    ChunkMasks m = Kernel::classify(block + at, &chunk);
    bool lines = m.lineFeeds != 0 && (m.hashes | m.ctrlZs | (m.nameEnds & ~m.lineFeeds)) == 0;
    tryLong = m.lineFeeds == 0;
    std::uint64_t valid = lowBits(size - at);
    std::uint64_t ctrlZs = m.ctrlZs & valid;
    if (ctrlZs != 0) {
      // Nothing from the Ctrl-Z on is read.
      valid &= lowestBit(ctrlZs) - 1;
      state.rules.ended = true;
    }
    takeChunk<Kernel>(state, chunk, m, valid);
    at += CHUNK;
    lineChunks = lines ? lineChunks + 1 : 0;
    if (lineChunks >= runAfter) break;
  }
  return at;
}

// Takes the block's chunks, in runs of lines where they hold and one by one
// elsewhere (takeChunksAlone), up to a Ctrl-Z if one is met. A run is tried
// first and after chunks taken alone that were lines themselves. The state
// is worked on in a copy, written back once, so that the compiler may keep
// it in registers.
template <typename Kernel>
inline void scanBlockWith(ApiListCopyState& shared, const std::uint8_t* block, std::size_t size) {
  ApiListCopyState state = shared;
  unsigned runAfter = RUN_AFTER_AT_LEAST;
  for (std::size_t at = 0; at < size && !state.rules.ended;) {
    std::size_t runEnd = takeLineRun<Kernel>(state, block, at, size);
    if (runEnd >= at + RUN_WORTH_CHUNKS * CHUNK) {
      runAfter = RUN_AFTER_AT_LEAST;
    } else if (runAfter < RUN_AFTER_AT_MOST) {
      runAfter *= 2;
    }
    at = runEnd;
    if (at >= size) break;
    at = takeChunksAlone<Kernel>(state, block, at, size, runAfter);
  }
  shared = state;
}

}  // namespace

}  // namespace qorven

#endif  // QORVEN_XDC_API_LIST_CHUNKS_H_
