// The window of the list the check reads through, and the queue of the
// diagnostics that wait in it for the rest of their line.
//
// The list is read LINT_READ_BLOCK bytes at once; the bytes of the current
// line before them, up to LINT_KEPT_BYTES, stay in front, so that a
// diagnostic can show its line and memory stays flat however long a line
// is. A diagnostic waits in the queue until the text after its place is read
// (LINT_SHOWN_BYTES / 2 of it, or its line's end), then goes to the sink
// with its line as showLintPart (xdclint/lint_text.h) shows it.
#ifndef QORVEN_XDCLINT_LINT_QUEUE_H_
#define QORVEN_XDCLINT_LINT_QUEUE_H_

#include <cstddef>
#include <cstdint>

#include "io/file_io.h"
#include "xdc/api_list_rules.h"
#include "xdclint/lint_text.h"
#include "xdclint/lint_vocabulary.h"

namespace qorven {

constexpr std::size_t LINT_KEPT_BYTES = 4096;
static_assert(LINT_KEPT_BYTES > LINT_SHOWN_BYTES, "a kept line holds what is shown of it");

struct LintWindow {
  std::uint8_t* buffer = nullptr;  // LINT_KEPT_BYTES + LINT_READ_BLOCK
  std::uint64_t bufferOffset = 0;  // file offset of buffer[0]
  std::size_t dataEnd = 0;         // bytes of buffer that hold the file
  bool atEnd = false;              // the file has no byte past dataEnd
  std::uint64_t lineStart = 0;     // file offset of the current line
};

// The file offset past the last byte read.
inline std::uint64_t lintReadUpTo(const LintWindow& window) {
  return window.bufferOffset + window.dataEnd;
}

// Keeps the current line's last LINT_KEPT_BYTES in front of the buffer and
// reads the next block after them; *got is 0 at the end of the file.
int readLintBlock(LintWindow& window, InputFile& in, std::size_t* got);

// Diagnostics wait at most this many at once; past that the oldest go out
// with what is read of their line so far.
constexpr std::size_t LINT_MOST_PENDING = 64;
constexpr std::uint64_t LINT_NOTHING_HELD = ~std::uint64_t{0};
constexpr std::size_t LINT_MESSAGE_CAPACITY = lintQuotedCapacity(API_PIECE_CAPACITY) + 200;
// "..." on each side, and each shown byte as showLintPart shows it.
constexpr std::size_t LINT_SOURCE_CAPACITY = lintShownCapacity(LINT_SHOWN_BYTES + 8) + 8;

struct LintPending {
  LintKind kind;
  LintSpot at;
  std::uint64_t offset;  // of the byte the caret points at
  // Goes before the others at its place: it explains them.
  bool leads;
  bool hasNote;
  LintSpot noteAt;
  // The bytes to delete from `offset` on, the diagnostic's one repair; 0
  // for none.
  std::size_t repairBytes;
  bool hasName;
  std::size_t nameLength;
  std::uint8_t name[API_PIECE_CAPACITY];
  char message[LINT_MESSAGE_CAPACITY];
};

struct LintQueue {
  const LintSink* sink = nullptr;
  bool asciiPictures = false;
  // Diagnostics at this offset wait for the one that is to lead them there
  // and is found later (LINT_NOTHING_HELD when none): they go out with it,
  // or when the queue is flushed whole.
  std::uint64_t heldAt = LINT_NOTHING_HELD;
  std::size_t count = 0;
  LintPending pending[LINT_MOST_PENDING];
  char source[LINT_SOURCE_CAPACITY];
  // The bytes the source shows, as the line holds them (count 0: none).
  LintShownPart shown{};
};

// A new diagnostic at the end of the queue, its message and name empty, for
// the caller to fill in.
LintPending& queueLintDiagnostic(LintQueue& queue, const LintWindow& window, LintKind kind,
                                 LintSpot at, std::uint64_t offset);

// Hands out, in the order of their places in the line, the diagnostics
// whose text after them is read (all of them when `all`).
void flushLintQueue(LintQueue& queue, const LintWindow& window, bool all);

// The shown source of the line around `offset` into queue.source, and the
// cells before the caret; an empty source where the line is no longer kept.
void showLintSource(LintQueue& queue, const LintWindow& window, std::uint64_t offset,
                    std::size_t* caretCells);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_LINT_QUEUE_H_
