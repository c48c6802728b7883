// What the walk judges a name by: its edges, its characters, whether it is
// an identifier, and the duplicate check.
#include <cstddef>
#include <cstdint>

#include "text/utf8.h"
#include "xdclint/list_walk.h"

namespace qorven {
namespace lint_walk {

namespace {

constexpr const char* MSG_EDGE = "%s %s is part of the name %s";
constexpr const char* MSG_BLANK_NAME = "a line of blanks is the name %s";
constexpr const char* MSG_INDENTED_COMMENT =
    "\"#\" starts a comment only in the first column: this line is the name %s";
constexpr const char* MSG_BOM = "byte-order mark is part of the first name %s";
constexpr const char* MSG_BOM_COMMENT =
    "byte-order mark is part of the first name %s: the \"#\" after it starts no comment";
constexpr const char* MSG_DUPLICATE = "duplicate name %s";
constexpr const char* MSG_INVALID_UTF8 = "name %s is not valid UTF-8";
constexpr const char* MSG_CONTROL_CHAR = "control character in the name %s";
constexpr const char* MSG_NOT_IDENTIFIER = "name %s is not a C identifier";

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t'; }

// Whether the `count` bytes of the name from `index` on may be deleted as
// its one repair: the name ended its line (or the list), so that no cut of
// the line moves when they go and no piece after it changes; the line was
// not cut at its length; and the bytes stand together in the list.
bool repairable(const Check& k, std::size_t index, std::size_t count) {
  if (count == 0 || k.cut.made) return false;
  if (k.name.endedBy != '\n' && k.name.endedBy != NAME_ENDED_BY_INPUT) return false;
  return nameOffset(k.name, index + count - 1) - nameOffset(k.name, index) == count - 1;
}

// An edge blank at byte `index` of the name, at its start or end as
// `leading` says, and the `repair` bytes from there on that delete it (0:
// none).
void edgeDiagnostic(Check& k, std::size_t index, std::size_t repair, bool leading) {
  LintPending* p = newDiagnostic(k, LINT_EDGE_BLANK, nameSpot(k, index), nameOffset(k.name, index));
  if (p == nullptr) return;
  if (repairable(k, index, repair)) p->repairBytes = repair;
  withName(*p, k.name.bytes, k.name.length);
  char quoted[lintQuotedCapacity(API_PIECE_CAPACITY)];
  quoteLintName(quoted, k.name.bytes, k.name.length);
  setMessage(*p, MSG_EDGE, leading ? "leading" : "trailing",
             k.name.bytes[index] == ' ' ? "blank" : "tab", quoted);
}

// What the duplicate check does with a name that nameSetFindHashed did not
// add: `found` and its `record`, for the name `name` listed at `at`, its
// first byte at `offset`.
void duplicateLookedUp(Check& k, NameSetResult found, std::size_t record, LintSpot at,
                       std::uint64_t offset) {
  if (found == NAME_SET_NO_MEMORY) {
    k.duplicates.stopped = true;
    k.totals->duplicateCheckStoppedAt = k.duplicates.names.used == 0 ? 1 : k.duplicates.names.used;
    freeNameSet(k.duplicates.names);
    return;
  }
  LintPending* p = newDiagnostic(k, LINT_DUPLICATE, at, offset);
  if (p == nullptr) return;
  p->hasNote = true;
  p->noteAt = nameSetFirstSpot(k.duplicates.names, record);
}

void setDuplicateName(LintPending& p, const std::uint8_t* name, std::size_t length) {
  withName(p, name, length);
  char quoted[lintQuotedCapacity(API_PIECE_CAPACITY)];
  quoteLintName(quoted, name, length);
  setMessage(p, MSG_DUPLICATE, quoted);
}

}  // namespace

// --- Names ---

// The name's duplicate check; `name` stands at `offset` and `at`.
void checkDuplicate(Check& k, const std::uint8_t* name, std::size_t length, LintSpot at,
                    std::uint64_t offset, std::uint64_t hash) {
  std::size_t record = 0;
  NameSetResult found = nameSetFindHashed(k.duplicates.names, name, length, hash, at, &record);
  if (found == NAME_SET_ADDED) return;
  std::size_t before = k.queue.count;
  duplicateLookedUp(k, found, record, at, offset);
  if (k.queue.count != before) setDuplicateName(k.queue.pending[k.queue.count - 1], name, length);
}

// The index of the first byte of `b` that keeps it from being a C
// identifier, or `n` when it is one.
std::size_t notIdentifierAt(const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = b[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return i;
  }
  return n;
}

// Whether the character `codePoint` is a control character.
bool isControl(std::uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// The first byte of the name that is not valid UTF-8, and the first control
// character between `solid` and `solidEnd`, each reported once.
void checkCharacters(Check& k, std::size_t solid, std::size_t solidEnd) {
  const std::uint8_t* b = k.name.bytes;
  std::size_t n = k.name.length;
  bool invalidSeen = false;
  bool controlSeen = false;
  for (std::size_t i = 0; i < n && !(invalidSeen && controlSeen);) {
    std::uint32_t codePoint = 0;
    std::size_t length = utf8SequenceLength(b + i, n - i, &codePoint);
    if (length == 0) {
      if (!invalidSeen) nameDiagnostic(k, LINT_INVALID_UTF8, i, MSG_INVALID_UTF8);
      invalidSeen = true;
      ++i;
      continue;
    }
    if (isControl(codePoint) && i >= solid && i < solidEnd && !controlSeen) {
      nameDiagnostic(k, LINT_CONTROL_CHAR, i, MSG_CONTROL_CHAR);
      controlSeen = true;
    }
    i += length;
  }
}

// The edges of a name that is not blanks alone: a byte-order mark, a "#"
// after blanks, blanks at either edge. Returns where its solid part starts.
std::size_t checkEdges(Check& k, std::size_t solidEnd) {
  const std::uint8_t* b = k.name.bytes;
  std::size_t n = k.name.length;
  // The marks that open the list, one or several (a tool that adds one
  // each time it saves): all of them become part of the first name.
  std::size_t start = 0;
  if (nameOffset(k.name, 0) == 0) {
    while (n - start >= 3 && b[start] == 0xEF && b[start + 1] == 0xBB && b[start + 2] == 0xBF) {
      start += 3;
    }
  }
  bool bom = start != 0;
  std::size_t solid = start;
  while (solid < n && isBlank(b[solid])) ++solid;
  // Each edge's blanks and a mark have their repair where the name left
  // neither is empty nor begins with "#" (it would be a comment): blanks
  // before a "#" are the indented comment's, and stay; so does a mark
  // before one, or before blanks alone (they go as the trailing edge).
  // With the mark's kind turned off, what follows the marks is judged as
  // a name's start: turning one kind off silences no other.
  if (bom && k.options->enabled[LINT_BOM]) {
    LintPending* p =
        nameDiagnostic(k, LINT_BOM, 0, solid < n && b[solid] == '#' ? MSG_BOM_COMMENT : MSG_BOM);
    if (p != nullptr && solid < n && b[start] != '#' && repairable(k, 0, start)) {
      p->repairBytes = start;
    }
  } else if (solid > start && solid < n && b[solid] == '#') {
    nameDiagnostic(k, LINT_INDENTED_COMMENT, solid, MSG_INDENTED_COMMENT);
  } else if (solid > start && solid < n) {
    edgeDiagnostic(k, start, solid - start, true);
  }
  if (solidEnd < n) edgeDiagnostic(k, solidEnd, n - solidEnd, false);
  return solid;
}

void checkNameDuplicate(Check& k) {
  if (!k.options->enabled[LINT_DUPLICATE] || k.duplicates.stopped) return;
  checkDuplicate(k, k.name.bytes, k.name.length, nameSpot(k, 0), nameOffset(k.name, 0),
                 nameSetHash(k.name.bytes, k.name.length));
}

// What the stored bytes of a name say against the rules of a good name.
void checkName(Check& k) {
  std::size_t n = k.name.length;
  std::size_t solidEnd = n;  // past the last byte that is no blank
  while (solidEnd > 0 && isBlank(k.name.bytes[solidEnd - 1])) --solidEnd;
  if (solidEnd == 0) {
    nameDiagnostic(k, LINT_BLANK_NAME, 0, MSG_BLANK_NAME);
    checkNameDuplicate(k);
    return;
  }
  std::size_t solid = checkEdges(k, solidEnd);
  // Most names are printable ASCII: nothing to decode.
  if (k.name.odd) checkCharacters(k, solid, solidEnd);
  if (k.options->enabled[LINT_NOT_IDENTIFIER]) {
    std::size_t bad = notIdentifierAt(k.name.bytes, n);
    if (bad != n) nameDiagnostic(k, LINT_NOT_IDENTIFIER, bad, MSG_NOT_IDENTIFIER);
  }
  checkNameDuplicate(k);
}

// --- Plain lines ---

namespace {

// A plain line's name that nameSetFind did not find and nameSetAdd did not
// add, as checkDuplicate takes it.
void plainDuplicate(Check& k, const PlainLine& plain, NameSetResult found, std::size_t record,
                    LintSpot at) {
  const std::uint8_t* name = k.window.buffer + plain.start;
  // Once no more diagnostics are shown, a duplicate is only counted.
  if (found == NAME_SET_FOUND && !showsMore(k)) {
    counts(k, LINT_DUPLICATE);
    return;
  }
  std::uint64_t start = k.window.bufferOffset + plain.start;
  k.window.lineStart = start;
  std::size_t before = k.queue.count;
  duplicateLookedUp(k, found, record, at, start);
  if (k.queue.count != before) {
    setDuplicateName(k.queue.pending[k.queue.count - 1], name, plain.length);
  }
  flushLintQueue(k.queue, k.window, true);
}

}  // namespace

// Stores the names of the batch's lines and checks each for a duplicate,
// as endName would.
void checkPlainNames(Check& k, const PlainLines& batch, std::uint64_t firstLine) {
  const std::uint8_t* b = k.window.buffer;
  const LintSink& sink = *k.sink;
  NameSet& names = k.duplicates.names;
  const std::size_t count = batch.count;
  bool duplicates = batch.duplicates;
  // Past the shown limit, with no suppression for the whole list, a
  // duplicate is a count and nothing more: most lines of a long list that
  // repeats its names. Those counts join the totals once the batch is taken
  // (or before a duplicate that is shown): one in memory at each line would
  // have the batch and the set read again after it.
  bool counting = !showsMore(k) && k.suppressions.wholeList.armed == 0;
  std::uint64_t counted = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const PlainLine& plain = batch.lines[j];
    if (!plain.named) continue;
    // Only the one who asks for it gets a name's place, and a name listed
    // before needs none: a duplicate past the shown limit is a lookup and a
    // count.
    if (sink.storedName != nullptr)
      sink.storedName(sink.context, LintSpot{firstLine + j, 1, 1}, b + plain.start, plain.length);
    if (!duplicates) continue;
    std::size_t record = 0;
    NameSetResult found = NAME_SET_FOUND;
    if (!nameSetFind(names, b + plain.start, plain.length, plain.hash, &record)) {
      found = nameSetAdd(names, b + plain.start, plain.length, plain.hash,
                         LintSpot{firstLine + j, 1, 1});
    }
    if (found == NAME_SET_ADDED) continue;
    if (found == NAME_SET_FOUND && counting) {
      ++counted;
      continue;
    }
    k.totals->warnings += counted;
    counted = 0;
    plainDuplicate(k, plain, found, record, LintSpot{firstLine + j, 1, 1});
    duplicates = !k.duplicates.stopped;
    counting = !showsMore(k) && k.suppressions.wholeList.armed == 0;
  }
  if (counted != 0) k.totals->warnings += counted;
}

}  // namespace lint_walk
}  // namespace qorven
