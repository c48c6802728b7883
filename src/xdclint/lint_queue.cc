#include "xdclint/lint_queue.h"

#include <cstring>

#include "text/utf8.h"

namespace qorven {

namespace {

constexpr std::uint64_t SHOWN_EACH_SIDE = LINT_SHOWN_BYTES / 2;

bool sourceKept(const LintWindow& w, std::uint64_t offset) {
  return offset >= w.bufferOffset && offset >= w.lineStart && offset < lintReadUpTo(w);
}

// The characters before `offset` in its line, plus one: a sequence of valid
// UTF-8 is one, any other byte one; 0 where the line's start is no longer
// kept.
std::uint64_t characterColumnAt(const LintWindow& w, std::uint64_t offset) {
  // `offset` may equal the end of what is read, as only the bytes before it are counted;
  // sourceKept is stricter because it needs the byte itself.
  if (w.lineStart < w.bufferOffset || offset < w.lineStart || offset > lintReadUpTo(w)) return 0;
  const std::uint8_t* bytes = w.buffer + (w.lineStart - w.bufferOffset);
  auto count = static_cast<std::size_t>(offset - w.lineStart);
  std::uint64_t characters = 1;
  for (std::size_t i = 0; i < count; ++characters) {
    std::uint32_t codePoint = 0;
    std::size_t length = utf8SequenceLength(bytes + i, count - i, &codePoint);
    i += length == 0 ? 1 : length;
  }
  return characters;
}

void handOut(LintQueue& queue, const LintWindow& window, const LintPending& p) {
  if (queue.sink->diagnostic == nullptr) return;
  LintDiagnostic d;
  d.kind = p.kind;
  d.at = p.at;
  d.at.characterColumn = characterColumnAt(window, p.offset);
  d.message = p.message;
  d.name = p.hasName ? p.name : nullptr;
  d.nameLength = p.hasName ? p.nameLength : 0;
  showLintSource(queue, window, p.offset, &d.caretCells);
  d.source = queue.source;
  d.sourceBytes = queue.shown.count != 0 ? queue.shown.bytes : nullptr;
  d.sourceCount = queue.shown.count;
  d.sourceCaret = queue.shown.caret;
  d.sourceCutStart = queue.shown.cutStart;
  d.sourceCutEnd = queue.shown.cutEnd;
  d.sourceAsciiPictures = queue.shown.asciiPictures;
  d.hasNote = p.hasNote;
  d.noteAt = p.noteAt;
  d.repairBytes = p.repairBytes;
  d.repairOffset = p.offset;
  queue.sink->diagnostic(queue.sink->context, d);
}

// Whether `a` goes out after `b`: it stands further on, or at the same
// place where `b` leads.
bool goesAfter(const LintPending& a, const LintPending& b) {
  return a.offset > b.offset || (a.offset == b.offset && b.leads && !a.leads);
}

// The queue in the order of the diagnostics' places: a diagnostic of a line
// is often found after one further on (a name's after its line's end).
void sortQueue(LintQueue& queue) {
  for (std::size_t i = 1; i < queue.count; ++i) {
    for (std::size_t j = i; j > 0 && goesAfter(queue.pending[j - 1], queue.pending[j]); --j) {
      // Whole records: the count is small and this is rare.
      LintPending swap;
      std::memcpy(&swap, &queue.pending[j], sizeof swap);
      std::memcpy(&queue.pending[j], &queue.pending[j - 1], sizeof swap);
      std::memcpy(&queue.pending[j - 1], &swap, sizeof swap);
    }
  }
}

}  // namespace

int readLintBlock(LintWindow& w, InputFile& in, std::size_t* got) {
  std::uint64_t end = lintReadUpTo(w);
  std::uint64_t keepFrom = end > LINT_KEPT_BYTES ? end - LINT_KEPT_BYTES : 0;
  // With 10000 bytes read and a line starting at 9000, 1000 bytes are kept; had it started at
  // 2000, the last 4096 would be, from 5904 on. What is kept thus leaves room for a full block.
  if (keepFrom < w.lineStart) keepFrom = w.lineStart;
  std::size_t kept = static_cast<std::size_t>(end - keepFrom);
  if (kept != 0 && keepFrom != w.bufferOffset) {
    std::memmove(w.buffer, w.buffer + (keepFrom - w.bufferOffset), kept);
  }
  w.bufferOffset = keepFrom;
  w.dataEnd = kept;
  int status = readSome(in, w.buffer + kept, LINT_READ_BLOCK, got);
  if (status == IO_OK) w.dataEnd += *got;
  if (status == IO_OK && *got == 0) w.atEnd = true;
  return status;
}

void showLintSource(LintQueue& queue, const LintWindow& w, std::uint64_t offset,
                    std::size_t* caretCells) {
  *caretCells = 0;
  queue.source[0] = '\0';
  queue.shown = LintShownPart{};
  if (!sourceKept(w, offset)) return;
  std::uint64_t lowest = w.lineStart > w.bufferOffset ? w.lineStart : w.bufferOffset;
  std::uint64_t start = offset >= lowest + SHOWN_EACH_SIDE ? offset - SHOWN_EACH_SIDE : lowest;
  // Indexed by file offset.
  auto bytes = [&w](std::uint64_t at) { return w.buffer + (at - w.bufferOffset); };
  // Not from inside a character.
  for (int back = 0; back < 3 && start > lowest && isUtf8Continuation(*bytes(start)); ++back)
    --start;
  std::uint64_t dataEnd = lintReadUpTo(w);
  std::uint64_t limit = offset + SHOWN_EACH_SIDE < dataEnd ? offset + SHOWN_EACH_SIDE : dataEnd;
  std::uint64_t end = offset;
  while (end < limit && *bytes(end) != '\n') ++end;
  LintShownPart part;
  part.bytes = bytes(start);
  part.count = static_cast<std::size_t>(end - start);
  part.caret = static_cast<std::size_t>(offset - start);
  part.cutStart = start > w.lineStart;
  part.cutEnd = !(end < dataEnd && *bytes(end) == '\n') && !(end == dataEnd && w.atEnd);
  part.asciiPictures = queue.asciiPictures;
  showLintPart(part, queue.source, caretCells);
  queue.shown = part;
}

LintPending& queueLintDiagnostic(LintQueue& queue, const LintWindow& window, LintKind kind,
                                 LintSpot at, std::uint64_t offset) {
  if (queue.count == LINT_MOST_PENDING) flushLintQueue(queue, window, false);
  if (queue.count == LINT_MOST_PENDING) flushLintQueue(queue, window, true);
  LintPending& p = queue.pending[queue.count++];
  p.kind = kind;
  p.at = at;
  p.offset = offset;
  p.leads = false;
  p.hasNote = false;
  p.repairBytes = 0;
  p.hasName = false;
  p.nameLength = 0;
  p.message[0] = '\0';
  return p;
}

void flushLintQueue(LintQueue& queue, const LintWindow& window, bool all) {
  if (queue.count == 0) return;
  sortQueue(queue);
  std::uint64_t readUpTo = lintReadUpTo(window);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < queue.count; ++i) {
    LintPending& p = queue.pending[i];
    // The byte after the shown text tells whether the line goes on past it.
    if (all || (p.offset + SHOWN_EACH_SIDE < readUpTo && p.offset != queue.heldAt)) {
      handOut(queue, window, p);
    } else {
      if (kept != i) std::memcpy(&queue.pending[kept], &p, sizeof p);
      ++kept;
    }
  }
  queue.count = kept;
}

}  // namespace qorven
