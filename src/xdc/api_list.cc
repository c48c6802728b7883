#include "xdc/api_list.h"

#include <cerrno>
#include <cstring>

#if defined(__SSE2__) && !defined(QORVEN_PORTABLE_SCAN)
#define QORVEN_SCAN_SSE2 1
#include <emmintrin.h>
#endif

namespace qorven {

namespace {

constexpr std::uint8_t CARRIAGE_RETURN = 13;
constexpr std::uint8_t CTRL_Z = 26;

// Name runs are scanned and copied 16 bytes at a time, so both the block and
// the output room reach 16 bytes past what the run itself may use.
constexpr std::size_t SCAN_WIDTH = 16;
constexpr std::size_t BLOCK_PADDING = SCAN_WIDTH;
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

// Drops every carriage return from the block in place; returns the new size.
std::size_t dropCarriageReturns(std::uint8_t* block, std::size_t size) {
  auto* found = static_cast<std::uint8_t*>(std::memchr(block, CARRIAGE_RETURN, size));
  if (found == nullptr) return size;
  std::uint8_t* end = block + size;
  std::uint8_t* write = found;
  const std::uint8_t* read = found + 1;
  while (read < end) {
    const auto* next = static_cast<const std::uint8_t*>(
        std::memchr(read, CARRIAGE_RETURN, static_cast<std::size_t>(end - read)));
    const std::uint8_t* stop = next != nullptr ? next : end;
    std::size_t run = static_cast<std::size_t>(stop - read);
    std::memmove(write, read, run);
    write += run;
    read = stop + 1;
  }
  return static_cast<std::size_t>(write - block);
}

// What the copy carries from one block to the next.
struct ListScan {
  std::size_t pieceLength = 0;  // characters of the current piece taken so far
  bool inName = false;          // copying the current piece's name, rather than skipping to its end
  std::size_t nameLength = 0;
  std::uint64_t entryCount = 0;
  std::uint64_t payloadLength = 0;
  std::uint64_t maxPayloadLength = 0;
  std::uint8_t* room = nullptr;  // where the next output byte goes
  std::uint8_t* roomStart = nullptr;
  std::uint8_t* roomEnd = nullptr;
};

bool takeRoom(OutputFile& out, ListScan& scan) {
  commitOutput(out, static_cast<std::size_t>(scan.room - scan.roomStart));
  scan.roomStart = reserveOutput(out, OUTPUT_BUFFER_SIZE / 2);
  if (scan.roomStart == nullptr) return false;
  scan.room = scan.roomStart;
  scan.roomEnd = out.buffer + OUTPUT_BUFFER_SIZE;
  return true;
}

// Ends the name in progress with its zero byte and counts it. The list's own
// final zero must still fit under the limit afterwards.
bool finishName(ListScan& scan) {
  *scan.room++ = 0;
  scan.payloadLength += scan.nameLength + 1;
  return scan.payloadLength + 1 <= scan.maxPayloadLength;
}

ApiListStatus scanBlock(OutputFile& out, ListScan& scan, const std::uint8_t* p,
                        const std::uint8_t* end) {
  while (p < end) {
    if (static_cast<std::size_t>(scan.roomEnd - scan.room) < NAME_ROOM && !takeRoom(out, scan)) {
      return API_LIST_WRITE_FAILED;
    }
    if (scan.pieceLength == 0) {
      scan.inName = acceptApiLine(*p);
      if (scan.inName) {
        scan.nameLength = 0;
        ++scan.entryCount;
      }
    }
    std::size_t window = API_PIECE_CAPACITY - scan.pieceLength;
    if (static_cast<std::size_t>(end - p) < window) window = static_cast<std::size_t>(end - p);

    if (scan.inName) {
      std::size_t copied = copyNameRun(p, window, scan.room);
      scan.room += copied;
      p += copied;
      scan.nameLength += copied;
      scan.pieceLength += copied;
      if (copied == window) {
        // Either the block ran out inside the name, or the piece is full.
        if (scan.pieceLength == API_PIECE_CAPACITY) {
          scan.pieceLength = 0;
          if (!finishName(scan)) return API_LIST_TOO_LARGE;
        }
        continue;
      }
      scan.inName = false;
      if (!finishName(scan)) return API_LIST_TOO_LARGE;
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
  ListScan scan;
  scan.maxPayloadLength = maxPayloadLength;
  if (!takeRoom(out, scan)) return API_LIST_WRITE_FAILED;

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
    size = dropCarriageReturns(block, size);
    std::memset(block + size, 0, BLOCK_PADDING);
    ApiListStatus status = scanBlock(out, scan, block, block + size);
    if (status != API_LIST_OK) return status;
  }

  // The last piece counts even without a line feed after it.
  if (scan.inName && scan.pieceLength > 0 && !finishName(scan)) return API_LIST_TOO_LARGE;
  *scan.room++ = 0;
  scan.payloadLength += 1;
  commitOutput(out, static_cast<std::size_t>(scan.room - scan.roomStart));

  totals->entryCount = static_cast<std::uint32_t>(scan.entryCount);
  totals->payloadLength = static_cast<std::uint32_t>(scan.payloadLength);
  return API_LIST_OK;
}

}  // namespace qorven
