#include "xdc/api_list.h"

#include <cerrno>
#include <cstring>

#if defined(__SSE2__) && !defined(QORVEN_PORTABLE_SCAN)
#define QORVEN_SCAN_SSE2 1
#include <immintrin.h>
#endif

namespace qorven {

namespace {

#if defined(QORVEN_SCAN_SSE2)
// Whether to look for processor extensions beyond SSE2 at run time.
#if defined(QORVEN_BASELINE_SCAN)
constexpr bool USE_EXTENSIONS = false;
#else
constexpr bool USE_EXTENSIONS = true;
#endif
#endif

constexpr std::uint8_t CARRIAGE_RETURN = 13;
constexpr std::uint8_t CTRL_Z = 26;

// Name runs are scanned and copied 16 bytes at a time, so both the block and
// the output room reach 16 bytes past what the run itself may use.
constexpr std::size_t SCAN_WIDTH = 16;
// The block is read 32 bytes past its text when carriage returns are dropped.
constexpr std::size_t BLOCK_PADDING = 2 * SCAN_WIDTH;
// One piece's name, its zero byte, the scan's overshoot, and the final zero.
constexpr std::size_t NAME_ROOM = API_PIECE_CAPACITY + 1 + SCAN_WIDTH + 1;

// A name ends at the first comma, line feed or zero byte of its piece.
#if !defined(QORVEN_SCAN_SSE2)
inline bool endsName(std::uint8_t c) { return c == ',' || c == '\n' || c == 0; }
#endif

// Copies the characters of a name from `from` to `to`, stopping before the
// first that ends a name or after `limit` characters; returns how many it
// copied. May read and write up to SCAN_WIDTH - 1 bytes past `limit`.
inline std::size_t copyNameRun(const std::uint8_t* from, std::size_t limit, std::uint8_t* to) {
#if defined(QORVEN_SCAN_SSE2)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t i = 0; i < limit; i += SCAN_WIDTH) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), chunk);
    __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, comma), _mm_cmpeq_epi8(chunk, lineFeed)),
                     _mm_cmpeq_epi8(chunk, zero));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) {
      std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      return at < limit ? at : limit;
    }
  }
  return limit;
#else
  std::size_t i = 0;
  while (i < limit && !endsName(from[i])) {
    to[i] = from[i];
    ++i;
  }
  return i;
#endif
}

// Copies `size` bytes from `from` to `to` without their carriage returns, one
// run between two of them at a time; returns how many bytes it wrote.
std::size_t dropCarriageReturnsByRuns(const std::uint8_t* from, std::size_t size,
                                      std::uint8_t* to) {
  const std::uint8_t* end = from + size;
  std::uint8_t* write = to;
  while (from < end) {
    const auto* next = static_cast<const std::uint8_t*>(
        std::memchr(from, CARRIAGE_RETURN, static_cast<std::size_t>(end - from)));
    const std::uint8_t* stop = next != nullptr ? next : end;
    auto run = static_cast<std::size_t>(stop - from);
    std::memcpy(write, from, run);
    write += run;
    from = stop + 1;
  }
  return static_cast<std::size_t>(write - to);
}

#if defined(QORVEN_SCAN_SSE2)
// For every 8-bit mask of carriage returns, the byte shuffle that packs the
// other bytes of an 8-byte group to its front, and how many there are.
struct CompactionTable {
  std::uint8_t shuffle[256][8];
  std::uint8_t kept[256];
};

constexpr CompactionTable makeCompactionTable() {
  CompactionTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    std::uint8_t kept = 0;
    for (std::uint8_t i = 0; i < 8; ++i) {
      if ((mask & (1u << i)) == 0) table.shuffle[mask][kept++] = i;
    }
    table.kept[mask] = kept;
    for (std::uint8_t i = kept; i < 8; ++i) table.shuffle[mask][i] = 0x80;
  }
  return table;
}

constexpr CompactionTable COMPACTION = makeCompactionTable();

// The same 16 bytes at a time, for processors with SSSE3. Names of the usual
// length leave at most one carriage return in 16 bytes, which two
// overlapping copies drop without any table; more take SSSE3's byte shuffle.
// Reads up to 32 bytes past `size` and writes up to 16 past the result.
__attribute__((target("ssse3"))) std::size_t dropCarriageReturnsByShuffles(const std::uint8_t* from,
                                                                           std::size_t size,
                                                                           std::uint8_t* to) {
  const __m128i carriageReturn = _mm_set1_epi8(static_cast<char>(CARRIAGE_RETURN));
  const __m128i highHalf = _mm_set1_epi8(8);
  std::uint8_t* write = to;
  std::size_t read = 0;
  for (; read + 16 <= size; read += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + read));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, carriageReturn)));
    if ((mask & (mask - 1)) == 0) {
      // None or one: the 16 bytes, then from the one on, what follows it.
      auto at = static_cast<std::size_t>(__builtin_ctz(mask | 0x10000u));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(write), bytes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(write + at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + read + at + 1)));
      write += mask == 0 ? 16 : 15;
      continue;
    }
    unsigned low = mask & 0xFF;
    unsigned high = mask >> 8;
    __m128i lowShuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(COMPACTION.shuffle[low]));
    __m128i highShuffle = _mm_add_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(COMPACTION.shuffle[high])), highHalf);
    __m128i packed = _mm_shuffle_epi8(bytes, _mm_unpacklo_epi64(lowShuffle, highShuffle));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(write), packed);
    write += COMPACTION.kept[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(write), _mm_srli_si128(packed, 8));
    write += COMPACTION.kept[high];
  }
  for (; read < size; ++read) {
    *write = from[read];
    write += from[read] != CARRIAGE_RETURN ? 1 : 0;
  }
  return static_cast<std::size_t>(write - to);
}
#endif

// The block's text with every carriage return dropped: the block itself when
// it holds none, else a copy in `spare`. `*size` becomes the text's length.
const std::uint8_t* dropCarriageReturns(const std::uint8_t* block, std::size_t* size,
                                        std::uint8_t* spare) {
  const auto* first = static_cast<const std::uint8_t*>(std::memchr(block, CARRIAGE_RETURN, *size));
  if (first == nullptr) return block;
  auto before = static_cast<std::size_t>(first - block);
  std::memcpy(spare, block, before);
  std::size_t rest = *size - before;
#if defined(QORVEN_SCAN_SSE2)
  if (USE_EXTENSIONS && __builtin_cpu_supports("ssse3")) {
    *size = before + dropCarriageReturnsByShuffles(first, rest, spare + before);
    return spare;
  }
#endif
  *size = before + dropCarriageReturnsByRuns(first, rest, spare + before);
  return spare;
}

// What the copy carries from one block to the next.
struct ListScan {
  std::size_t pieceLength = 0;  // characters of the current piece taken so far
  bool inName = false;          // copying the current piece's name, rather than skipping to its end
  std::uint64_t entryCount = 0;
  std::uint64_t committed = 0;   // output bytes handed over before `roomStart`
  std::uint8_t* room = nullptr;  // where the next output byte goes
  std::uint8_t* roomStart = nullptr;
  std::uint8_t* roomEnd = nullptr;
};

std::uint64_t payloadSoFar(const ListScan& scan) {
  return scan.committed + static_cast<std::uint64_t>(scan.room - scan.roomStart);
}

bool takeRoom(OutputFile& out, ListScan& scan) {
  auto used = static_cast<std::size_t>(scan.room - scan.roomStart);
  commitOutput(out, used);
  scan.committed += used;
  scan.roomStart = reserveOutput(out, NAME_ROOM);
  if (scan.roomStart == nullptr) return false;
  scan.room = scan.roomStart;
  scan.roomEnd = out.buffer + OUTPUT_BUFFER_SIZE;
  return true;
}

// Ends the name in progress with its zero byte and counts it.
void finishName(ListScan& scan) {
  *scan.room++ = 0;
  ++scan.entryCount;
}

// Copies plain lines in bulk from the given place as far as it can; returns
// where it stopped.
using PlainLineCopy = const std::uint8_t* (*)(ListScan&, const std::uint8_t*, const std::uint8_t*);

// How far the piece-by-piece scan goes before the bulk copy is tried again.
constexpr std::size_t EXACT_STRETCH = 64;

#if defined(QORVEN_SCAN_SSE2)
// The common case is taken 64 bytes at a time: while every line in a chunk
// is a name of at most 254 characters, with no comma or zero byte, and none
// is a comment or empty, the chunk's names are the chunk itself with each
// line feed turned into a zero byte. The copy stops at the first chunk that
// is not like that and leaves it to the piece-by-piece scan, in the same
// state that scan would have reached.
constexpr std::size_t CHUNK = 64;

// Counts set bits without the popcount instruction, which the baseline
// x86-64 lacks.
inline std::uint64_t countBits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return (x * 0x0101010101010101u) >> 56;
}

// What a run of plain chunks changes in the scan, kept apart from it so
// that it can stay in registers for the run.
struct PlainRun {
  std::uint8_t* room;
  const std::uint8_t* roomLimit;  // the last place with room for a chunk and a name after it
  std::size_t pieceLength;
  std::uint64_t entryCount;
};

inline PlainRun startPlainRun(const ListScan& scan) {
  return PlainRun{scan.room, scan.roomEnd - NAME_ROOM, scan.pieceLength, scan.entryCount};
}

inline void endPlainRun(ListScan& scan, const PlainRun& run) {
  if (run.room != scan.room) scan.inName = true;
  scan.room = run.room;
  scan.pieceLength = run.pieceLength;
  scan.entryCount = run.entryCount;
}

// Plain chunks continue a name, or start at the beginning of a piece.
inline bool inPlainState(const ListScan& scan) { return scan.pieceLength == 0 || scan.inName; }

inline bool canCopyChunk(const PlainRun& run, const std::uint8_t* p, const std::uint8_t* end) {
  return static_cast<std::size_t>(end - p) >= CHUNK && run.room <= run.roomLimit;
}

// Whether the chunk with these line feeds and "#"-or-line-feed bytes, known
// to hold no comma or zero byte, holds plain lines only.
inline bool isPlainChunk(const PlainRun& run, std::uint64_t lines, std::uint64_t linesOrHashes) {
  std::uint64_t starts = (lines << 1) | (run.pieceLength == 0 ? 1u : 0u);
  if ((starts & linesOrHashes) != 0) return false;  // an empty line or a comment
  if (lines == 0) return run.pieceLength + CHUNK < API_PIECE_CAPACITY;
  return run.pieceLength + static_cast<std::size_t>(__builtin_ctzll(lines)) <= API_PIECE_CAPACITY;
}

// Accounts for a plain chunk just copied.
inline void passPlainChunk(PlainRun& run, std::uint64_t lines) {
  run.room += CHUNK;
  if (lines == 0) {
    run.pieceLength += CHUNK;
  } else {
    run.entryCount += countBits(lines);
    run.pieceLength = static_cast<std::size_t>(__builtin_clzll(lines));
  }
}

inline std::uint64_t bitsOf(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
  auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(m0)) |
             static_cast<std::uint32_t>(_mm_movemask_epi8(m1)) << 16;
  auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(m2)) |
              static_cast<std::uint32_t>(_mm_movemask_epi8(m3)) << 16;
  return static_cast<std::uint64_t>(high) << 32 | low;
}

const std::uint8_t* copyPlainLinesSse2(ListScan& scan, const std::uint8_t* p,
                                       const std::uint8_t* end) {
  if (!inPlainState(scan)) return p;
  PlainRun run = startPlainRun(scan);
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i hash = _mm_set1_epi8('#');
  const __m128i zero = _mm_setzero_si128();
  for (; canCopyChunk(run, p, end); p += CHUNK) {
    __m128i c[4];
    __m128i l[4];
    __m128i stops = zero;
    __m128i hashes[4];
    for (int i = 0; i < 4; ++i) {
      c[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + i);
      l[i] = _mm_cmpeq_epi8(c[i], lineFeed);
      hashes[i] = _mm_or_si128(l[i], _mm_cmpeq_epi8(c[i], hash));
      stops = _mm_or_si128(stops,
                           _mm_or_si128(_mm_cmpeq_epi8(c[i], comma), _mm_cmpeq_epi8(c[i], zero)));
    }
    if (_mm_movemask_epi8(stops) != 0) break;
    std::uint64_t lines = bitsOf(l[0], l[1], l[2], l[3]);
    if (!isPlainChunk(run, lines, bitsOf(hashes[0], hashes[1], hashes[2], hashes[3]))) break;
    for (int i = 0; i < 4; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(run.room) + i, _mm_andnot_si128(l[i], c[i]));
    }
    passPlainChunk(run, lines);
  }
  endPlainRun(scan, run);
  return p;
}

__attribute__((target("avx2"))) inline std::uint64_t bitsOf(__m256i low, __m256i high) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32 |
         static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
}

// The same, 32 bytes a vector, on processors with AVX2.
__attribute__((target("avx2"))) const std::uint8_t* copyPlainLinesAvx2(ListScan& scan,
                                                                       const std::uint8_t* p,
                                                                       const std::uint8_t* end) {
  if (!inPlainState(scan)) return p;
  PlainRun run = startPlainRun(scan);
  const __m256i lineFeed = _mm256_set1_epi8('\n');
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i hash = _mm256_set1_epi8('#');
  const __m256i zero = _mm256_setzero_si256();
  for (; canCopyChunk(run, p, end); p += CHUNK) {
    __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p) + 1);
    __m256i l0 = _mm256_cmpeq_epi8(c0, lineFeed);
    __m256i l1 = _mm256_cmpeq_epi8(c1, lineFeed);
    __m256i stops =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(c0, comma), _mm256_cmpeq_epi8(c0, zero)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(c1, comma), _mm256_cmpeq_epi8(c1, zero)));
    if (!_mm256_testz_si256(stops, stops)) break;
    std::uint64_t lines = bitsOf(l0, l1);
    std::uint64_t linesOrHashes = bitsOf(_mm256_or_si256(l0, _mm256_cmpeq_epi8(c0, hash)),
                                         _mm256_or_si256(l1, _mm256_cmpeq_epi8(c1, hash)));
    if (!isPlainChunk(run, lines, linesOrHashes)) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(run.room), _mm256_andnot_si256(l0, c0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(run.room) + 1, _mm256_andnot_si256(l1, c1));
    passPlainChunk(run, lines);
  }
  endPlainRun(scan, run);
  return p;
}

PlainLineCopy choosePlainLineCopy() {
  return USE_EXTENSIONS && __builtin_cpu_supports("avx2") ? copyPlainLinesAvx2 : copyPlainLinesSse2;
}
#else
// Without SSE2 every line takes the piece-by-piece scan.
PlainLineCopy choosePlainLineCopy() {
  return [](ListScan&, const std::uint8_t* p, const std::uint8_t*) { return p; };
}
#endif

ApiListStatus scanBlock(OutputFile& out, ListScan& scan, PlainLineCopy copyPlainLines,
                        const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t* exactUntil = p;  // where the fast copy may be tried again
  while (p < end) {
    if (static_cast<std::size_t>(scan.roomEnd - scan.room) < NAME_ROOM && !takeRoom(out, scan)) {
      return API_LIST_WRITE_FAILED;
    }
    if (p >= exactUntil) {
      const std::uint8_t* copied = copyPlainLines(scan, p, end);
      if (copied != p) {
        p = copied;
        continue;
      }
      // Take the awkward stretch piece by piece before trying again.
      exactUntil = p + EXACT_STRETCH;
    }
    if (scan.pieceLength == 0) scan.inName = acceptApiLine(*p);
    std::size_t window = API_PIECE_CAPACITY - scan.pieceLength;
    if (static_cast<std::size_t>(end - p) < window) window = static_cast<std::size_t>(end - p);

    if (scan.inName) {
      std::size_t copied = copyNameRun(p, window, scan.room);
      scan.room += copied;
      p += copied;
      scan.pieceLength += copied;
      if (copied == window) {
        // Either the block ran out inside the name, or the piece is full.
        if (scan.pieceLength == API_PIECE_CAPACITY) {
          scan.pieceLength = 0;
          finishName(scan);
        }
        continue;
      }
      scan.inName = false;
      finishName(scan);
      if (*p == '\n') {
        ++p;
        scan.pieceLength = 0;
        continue;
      }
      window -= copied;
    }

    // The rest of the piece carries nothing: skip to its end.
    const auto* lineFeed = static_cast<const std::uint8_t*>(std::memchr(p, '\n', window));
    if (lineFeed != nullptr) {
      p = lineFeed + 1;
      scan.pieceLength = 0;
    } else {
      p += window;
      scan.pieceLength += window;
      if (scan.pieceLength == API_PIECE_CAPACITY) scan.pieceLength = 0;
    }
  }
  return API_LIST_OK;
}

}  // namespace

ApiListStatus copyApiList(InputFile& in, OutputFile& out, std::uint64_t maxPayloadLength,
                          ApiListTotals* totals) {
  alignas(SCAN_WIDTH) std::uint8_t block[INPUT_BUFFER_SIZE + BLOCK_PADDING];
  alignas(SCAN_WIDTH) std::uint8_t spare[INPUT_BUFFER_SIZE + BLOCK_PADDING];
  ListScan scan;
  if (!takeRoom(out, scan)) return API_LIST_WRITE_FAILED;
  PlainLineCopy copyPlainLines = choosePlainLineCopy();

  bool ended = false;
  while (!ended) {
    std::size_t size = 0;
    if (readSome(in, block, INPUT_BUFFER_SIZE, &size) != IO_OK) return API_LIST_READ_FAILED;
    if (size == 0) break;
    const auto* ctrlZ = static_cast<const std::uint8_t*>(std::memchr(block, CTRL_Z, size));
    if (ctrlZ != nullptr) {
      size = static_cast<std::size_t>(ctrlZ - block);
      ended = true;
    }
    std::memset(block + size, 0, BLOCK_PADDING);
    const std::uint8_t* text = dropCarriageReturns(block, &size, spare);
    if (text == spare) std::memset(spare + size, 0, BLOCK_PADDING);
    ApiListStatus status = scanBlock(out, scan, copyPlainLines, text, text + size);
    if (status != API_LIST_OK) return status;
    // The list's own final zero must still fit under the limit.
    if (payloadSoFar(scan) + 1 > maxPayloadLength) return API_LIST_TOO_LARGE;
  }

  // The last piece counts even without a line feed after it.
  if (scan.inName && scan.pieceLength > 0) finishName(scan);
  *scan.room++ = 0;
  std::uint64_t payloadLength = payloadSoFar(scan);
  if (payloadLength > maxPayloadLength) return API_LIST_TOO_LARGE;
  commitOutput(out, static_cast<std::size_t>(scan.room - scan.roomStart));

  totals->entryCount = static_cast<std::uint32_t>(scan.entryCount);
  totals->payloadLength = static_cast<std::uint32_t>(payloadLength);
  return API_LIST_OK;
}

}  // namespace qorven
