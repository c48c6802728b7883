#include "xdclint/list_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "xdc/api_list_rules.h"
#include "xdclint/line_columns.h"
#include "xdclint/name_set.h"
#include "xdclint/plain_line.h"

namespace qorven {

namespace {

// clang-format off
const LintKindInfo KINDS[LINT_KIND_COUNT] = {
    {"edge-blank",       true,  "a blank or tab at the start or end of a name"},
    {"blank-name",       true,  "a name of blanks and tabs alone"},
    {"indented-comment", true,  "a \"#\" after blanks, which starts no comment"},
    {"bom",              true,  "a byte-order mark, which becomes part of the first name"},
    {"dropped-text",     true,  "text after the comma that ends a name, which is dropped"},
    {"empty-name",       true,  "an empty name (a line that begins with a comma)"},
    {"zero-byte",        true,  "a zero byte, which ends its name"},
    {"ctrl-z",           true,  "a Ctrl-Z (byte 26) with text after it, which is never read"},
    {"stray-cr",         true,  "a carriage return not before a line feed, which is dropped"},
    {"cr-line-ends",     true,  "carriage returns alone as line ends: the lines are one"},
    {"long-line",        true,  "a line over 254 characters, cut into several names"},
    {"duplicate",        true,  "a name listed before"},
    {"invalid-utf8",     true,  "a name that is not valid UTF-8"},
    {"control-char",     true,  "a control character inside a name"},
    {"not-identifier",   false, "a name that is not a C identifier"},
};
// clang-format on

// The list is read LINT_READ_BLOCK bytes at once; the bytes of the current
// line before them, up to KEPT_BYTES, stay in front so that a diagnostic can
// show its line.
constexpr std::size_t KEPT_BYTES = 4096;
constexpr std::uint64_t SHOWN_EACH_SIDE = LINT_SHOWN_BYTES / 2;
static_assert(KEPT_BYTES > LINT_SHOWN_BYTES, "a kept line holds what is shown of it");

// Diagnostics wait until the line's text after them is read, so that they
// can show it; at most this many, after which the oldest go out with what
// is read so far.
constexpr std::size_t MOST_PENDING = 64;
constexpr std::size_t MESSAGE_CAPACITY = lintQuotedCapacity(API_PIECE_CAPACITY) + 200;
// "..." on each side, and each shown byte as at most \xNN.
constexpr std::size_t SOURCE_CAPACITY = 4 * (LINT_SHOWN_BYTES + 8) + 16;

constexpr int NAME_ENDED_BY_CUT = -1;
constexpr int NAME_ENDED_BY_INPUT = -2;

constexpr const char* MSG_EDGE = "%s %s is part of the name %s";
constexpr const char* MSG_BLANK_NAME = "a line of blanks is the name %s";
constexpr const char* MSG_INDENTED_COMMENT =
    "\"#\" starts a comment only in the first column: this line is the name %s";
constexpr const char* MSG_BOM = "byte-order mark is part of the first name %s";
constexpr const char* MSG_BOM_COMMENT =
    "byte-order mark is part of the first name %s: the \"#\" after it starts no comment";
constexpr const char* MSG_DROPPED = "text after the comma is dropped: the name is %s";
constexpr const char* MSG_EMPTY_NAME = "empty name is stored: the line begins with %s";
constexpr const char* MSG_ZERO_BYTE = "zero byte ends the name %s: the rest of the line is dropped";
constexpr const char* MSG_CTRL_Z = "Ctrl-Z (byte 26) ends the list: nothing after it is read";
constexpr const char* MSG_STRAY_CR =
    "carriage return not before a line feed is dropped: the text around it joins";
constexpr const char* MSG_CR_LINE_ENDS =
    "carriage returns alone end lines here, but only line feeds do: "
    "%llu carriage return(s) in one line";
constexpr const char* MSG_LONG_LINE =
    "line of %llu characters is over 254: it is cut here and gives %llu name(s)";
constexpr const char* MSG_DUPLICATE = "duplicate name %s";
constexpr const char* MSG_INVALID_UTF8 = "name %s is not valid UTF-8";
constexpr const char* MSG_CONTROL_CHAR = "control character in the name %s";
constexpr const char* MSG_NOT_IDENTIFIER = "name %s is not a C identifier";

struct Pending {
  LintKind kind;
  LintSpot at;
  std::uint64_t offset;  // of the byte the caret points at
  bool hasNote;
  LintSpot noteAt;
  bool hasName;
  std::size_t nameLength;
  std::uint8_t name[API_PIECE_CAPACITY];
  char message[MESSAGE_CAPACITY];
};

struct Check {
  const LintOptions* options = nullptr;
  const LintSink* sink = nullptr;
  LintTotals* totals = nullptr;
  ApiListRules rules;
  bool stop = false;  // a Ctrl-Z and the byte after it were seen

  std::uint8_t* buffer = nullptr;  // KEPT_BYTES + LINT_READ_BLOCK
  std::uint64_t bufferOffset = 0;  // file offset of buffer[0]
  std::size_t dataEnd = 0;         // bytes of buffer that hold the file
  bool atEnd = false;              // the file has no byte past dataEnd

  // The current line.
  std::uint64_t line = 1;
  std::uint64_t lineStart = 0;  // file offset
  bool lineHasBytes = false;
  bool lineHasPiece = false;
  std::uint64_t column = 0;     // of the last character started
  std::uint64_t lineChars = 0;  // of the text stream: no carriage return, no line feed
  std::uint64_t lineNames = 0;
  bool cut = false;  // a piece was cut off by length, here
  LintSpot cutAt;
  std::uint64_t cutOffset = 0;

  // Carriage returns: the run in progress, and those not before a line feed.
  bool crRun = false;
  LintSpot crAt;
  std::uint64_t crOffset = 0;
  std::uint64_t loneCrs = 0;
  LintSpot loneAt;
  std::uint64_t loneOffset = 0;
  bool lineEndsWithCr = false;

  // The UTF-8 character in progress in the line.
  int need = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  std::uint64_t sequenceStart = 0;
  std::uint64_t sequenceColumn = 0;
  std::uint64_t sequenceLength = 0;

  // The current piece and its name.
  bool pieceNamed = false;
  bool nameOpen = false;
  bool commaEnded = false;
  bool dropped = false;
  LintSpot commaAt;
  std::uint64_t commaOffset = 0;
  std::size_t nameLength = 0;
  std::uint8_t name[API_PIECE_CAPACITY];
  // Where the name's bytes stand, as runs: from a run's first byte on, each
  // byte stands one column and one byte after the one before, up to the
  // next run. A plain byte of a name thus costs nothing here.
  struct NameRun {
    std::size_t index;
    std::uint64_t column;
    std::uint64_t offset;
  };
  NameRun runs[API_PIECE_CAPACITY + 1];
  std::size_t runCount = 0;
  bool nameOdd = false;  // a byte of the name is no printable ASCII
  std::uint64_t nameLine = 0;

  bool ctrlZ = false;
  LintSpot ctrlZAt;
  std::uint64_t ctrlZOffset = 0;

  NameSet names;
  bool duplicatesStopped = false;

  std::size_t pendingCount = 0;
  Pending pending[MOST_PENDING];
  char source[SOURCE_CAPACITY];
};

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t'; }

const Check::NameRun& runOf(const Check& k, std::size_t index) {
  std::size_t i = k.runCount - 1;
  while (k.runs[i].index > index) --i;
  return k.runs[i];
}

std::uint64_t nameColumn(const Check& k, std::size_t index) {
  const Check::NameRun& run = runOf(k, index);
  return run.column + (index - run.index);
}

std::uint64_t nameOffset(const Check& k, std::size_t index) {
  const Check::NameRun& run = runOf(k, index);
  return run.offset + (index - run.index);
}

// Records where byte `index` of the name stands, unless its run says so.
void placeNameByte(Check& k, std::size_t index, std::uint64_t column, std::uint64_t offset) {
  const Check::NameRun& last = k.runs[k.runCount - 1];
  if (last.column + (index - last.index) == column &&
      last.offset + (index - last.index) == offset) {
    return;
  }
  k.runs[k.runCount++] = Check::NameRun{index, column, offset};
}
bool isContinuation(std::uint8_t c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at `p` (of `n` bytes), with its
// code point, or 0 where the bytes there are not one.
std::size_t utf8Character(const std::uint8_t* p, std::size_t n, std::uint32_t* codePoint) {
  std::uint8_t c = p[0];
  if (c < 0x80) {
    *codePoint = c;
    return 1;
  }
  std::size_t length;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  std::uint32_t value;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    value = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    value = c & 0x0Fu;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    value = c & 0x07u;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    std::uint8_t d = p[i];
    if (d < low || d > high) return 0;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (d & 0x3Fu);
  }
  *codePoint = value;
  return length;
}

// Characters a terminal shows as nothing, or as something else: escaped.
bool isInvisible(std::uint32_t codePoint) {
  return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0xAD || codePoint == 0xFEFF ||
         (codePoint >= 0x200B && codePoint <= 0x200F) ||
         (codePoint >= 0x2028 && codePoint <= 0x202E) ||
         (codePoint >= 0x2060 && codePoint <= 0x2069);
}

std::size_t putHex(char* out, std::uint8_t c) {
  static const char DIGITS[] = "0123456789abcdef";
  out[0] = '\\';
  out[1] = 'x';
  out[2] = DIGITS[c >> 4];
  out[3] = DIGITS[c & 15];
  return 4;
}

// --- Diagnostics ---

bool sourceKept(const Check& k, std::uint64_t offset) {
  return offset >= k.bufferOffset && offset >= k.lineStart && offset < k.bufferOffset + k.dataEnd;
}

std::size_t putPicture(char* out, std::uint8_t c) {
  // U+2400 and on: the control pictures; U+2420 shows a blank, U+2421 DEL.
  unsigned picture = c == ' ' ? 0x20u : c == 0x7F ? 0x21u : c;
  out[0] = static_cast<char>(0xE2);
  out[1] = static_cast<char>(0x90);
  out[2] = static_cast<char>(0x80 + picture);
  return 3;
}

// The shown part of the line around `offset`, and the display cells before
// the caret. A blank at either edge of the line, a tab, a carriage return
// and any other control byte are shown as their control pictures, so each
// stays one cell wide and visible.
void showSource(Check& k, std::uint64_t offset, std::size_t* caretCells) {
  char* out = k.source;
  std::size_t at = 0;
  *caretCells = 0;
  k.source[0] = '\0';
  if (!sourceKept(k, offset)) return;
  std::uint64_t lowest = k.lineStart > k.bufferOffset ? k.lineStart : k.bufferOffset;
  std::uint64_t start = offset >= lowest + SHOWN_EACH_SIDE ? offset - SHOWN_EACH_SIDE : lowest;
  // Indexed by file offset.
  auto bytes = [&k](std::uint64_t at) { return k.buffer + (at - k.bufferOffset); };
  for (int back = 0; back < 3 && start > lowest && isContinuation(*bytes(start)); ++back) --start;
  std::uint64_t dataEnd = k.bufferOffset + k.dataEnd;
  std::uint64_t limit = offset + SHOWN_EACH_SIDE < dataEnd ? offset + SHOWN_EACH_SIDE : dataEnd;
  std::uint64_t end = offset;
  while (end < limit && *bytes(end) != '\n') ++end;
  bool cutEnd = !(end < dataEnd && *bytes(end) == '\n') && !(end == dataEnd && k.atEnd);
  bool cutStart = start > k.lineStart;
  std::uint64_t leadEnd = start;
  if (!cutStart) {
    while (leadEnd < end && isBlank(*bytes(leadEnd))) ++leadEnd;
  }
  std::uint64_t trailStart = end;
  if (!cutEnd) {
    while (trailStart > leadEnd &&
           (isBlank(*bytes(trailStart - 1)) || *bytes(trailStart - 1) == '\r')) {
      --trailStart;
    }
  }
  std::size_t cells = 0;
  if (cutStart) {
    std::memcpy(out, "...", 3);
    at = 3;
    cells = 3;
  }
  for (std::uint64_t i = start; i < end;) {
    std::uint32_t codePoint = 0;
    std::size_t length = utf8Character(bytes(i), static_cast<std::size_t>(end - i), &codePoint);
    if (offset >= i && offset < i + (length == 0 ? 1 : length)) *caretCells = cells;
    std::uint8_t c = *bytes(i);
    if (length == 1 && c == ' ' && (i < leadEnd || i >= trailStart)) {
      at += putPicture(out + at, c);
      ++cells;
    } else if (length == 1 && (c < 0x20 || c == 0x7F)) {
      at += putPicture(out + at, c);
      ++cells;
    } else if (length == 0 || isInvisible(codePoint)) {
      std::size_t count = length == 0 ? 1 : length;
      for (std::size_t j = 0; j < count; ++j) {
        at += putHex(out + at, *bytes(i + j));
        cells += 4;
      }
      length = count;
    } else {
      std::memcpy(out + at, bytes(i), length);
      at += length;
      ++cells;
    }
    i += length;
  }
  if (cutEnd) {
    std::memcpy(out + at, "...", 3);
    at += 3;
  }
  out[at] = '\0';
}

void handOut(Check& k, Pending& p) {
  if (k.sink->diagnostic == nullptr) return;
  LintDiagnostic d;
  d.kind = p.kind;
  d.at = p.at;
  d.at.characterColumn = p.at.column;
  if (p.offset >= k.lineStart) {
    d.at.byteColumn = p.offset - k.lineStart + 1;
    // The display column where the line is still in the buffer up to it.
    if (k.lineStart >= k.bufferOffset && p.offset <= k.bufferOffset + k.dataEnd) {
      d.at.column =
          displayColumn(k.buffer + (k.lineStart - k.bufferOffset),
                        static_cast<std::size_t>(p.offset - k.lineStart),
                        static_cast<std::size_t>(k.bufferOffset + k.dataEnd - k.lineStart));
    }
  }
  d.message = p.message;
  d.name = p.hasName ? p.name : nullptr;
  d.nameLength = p.hasName ? p.nameLength : 0;
  showSource(k, p.offset, &d.caretCells);
  d.source = k.source;
  d.hasNote = p.hasNote;
  d.noteAt = p.noteAt;
  k.sink->diagnostic(k.sink->context, d);
}

// Hands out, in the order of their places in the line, the diagnostics
// whose text after them is read (all of them when `all`).
void flushPending(Check& k, bool all) {
  if (k.pendingCount == 0) return;
  for (std::size_t i = 1; i < k.pendingCount; ++i) {
    for (std::size_t j = i; j > 0 && k.pending[j - 1].offset > k.pending[j].offset; --j) {
      // Whole records: the count is small and this is rare.
      Pending swap;
      std::memcpy(&swap, &k.pending[j], sizeof swap);
      std::memcpy(&k.pending[j], &k.pending[j - 1], sizeof swap);
      std::memcpy(&k.pending[j - 1], &swap, sizeof swap);
    }
  }
  std::uint64_t readUpTo = k.bufferOffset + k.dataEnd;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < k.pendingCount; ++i) {
    Pending& p = k.pending[i];
    if (all || p.offset + SHOWN_EACH_SIDE <= readUpTo) {
      handOut(k, p);
    } else {
      if (kept != i) std::memcpy(&k.pending[kept], &p, sizeof p);
      ++kept;
    }
  }
  k.pendingCount = kept;
}

Pending* newDiagnostic(Check& k, LintKind kind, LintSpot at, std::uint64_t offset) {
  if (!k.options->enabled[kind]) return nullptr;
  ++k.totals->warnings;
  if (k.options->maxShown != 0 && k.totals->shown >= k.options->maxShown) return nullptr;
  ++k.totals->shown;
  if (k.pendingCount == MOST_PENDING) flushPending(k, false);
  if (k.pendingCount == MOST_PENDING) flushPending(k, true);
  Pending& p = k.pending[k.pendingCount++];
  p.kind = kind;
  p.at = at;
  p.offset = offset;
  p.hasNote = false;
  p.hasName = false;
  p.message[0] = '\0';
  return &p;
}

void withName(Pending& p, const std::uint8_t* name, std::size_t length) {
  p.hasName = true;
  p.nameLength = length;
  if (length != 0) std::memcpy(p.name, name, length);
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void setMessage(Pending& p, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(p.message, sizeof p.message, format, args);
  va_end(args);
}

// A diagnostic about the current name, at its byte `index` (or at `offset`
// with `at` when index is beyond it), with the name quoted into the message.
void nameDiagnostic(Check& k, LintKind kind, std::size_t index, const char* format,
                    const char* word = nullptr) {
  Pending* p =
      newDiagnostic(k, kind, LintSpot{k.nameLine, nameColumn(k, index)}, nameOffset(k, index));
  if (p == nullptr) return;
  withName(*p, k.name, k.nameLength);
  char quoted[lintQuotedCapacity(API_PIECE_CAPACITY)];
  quoteLintName(quoted, k.name, k.nameLength);
  if (word != nullptr) {
    setMessage(*p, format, index == 0 ? "leading" : "trailing", word, quoted);
  } else {
    setMessage(*p, format, quoted);
  }
}

// --- Names ---

// What the duplicate check does with a name that nameSetFindHashed did not
// add: `found` and its `record`, for the name `name` listed at `at`, its
// first byte at `offset`.
void duplicateLookedUp(Check& k, NameSetResult found, std::size_t record, const std::uint8_t* name,
                       std::size_t length, LintSpot at, std::uint64_t offset) {
  if (found == NAME_SET_NO_MEMORY) {
    k.duplicatesStopped = true;
    k.totals->duplicateCheckStoppedAt = k.names.used == 0 ? 1 : k.names.used;
    freeNameSet(k.names);
    return;
  }
  Pending* p = newDiagnostic(k, LINT_DUPLICATE, at, offset);
  if (p == nullptr) return;
  withName(*p, name, length);
  char quoted[lintQuotedCapacity(API_PIECE_CAPACITY)];
  quoteLintName(quoted, name, length);
  setMessage(*p, MSG_DUPLICATE, quoted);
  p->hasNote = true;
  p->noteAt = nameSetFirstSpot(k.names, record);
}

void checkDuplicate(Check& k) {
  if (!k.options->enabled[LINT_DUPLICATE] || k.duplicatesStopped) return;
  LintSpot at{k.nameLine, nameColumn(k, 0)};
  std::size_t record = 0;
  NameSetResult found = nameSetFindHashed(k.names, k.name, k.nameLength,
                                          nameSetHash(k.name, k.nameLength), at, &record);
  if (found != NAME_SET_ADDED) {
    duplicateLookedUp(k, found, record, k.name, k.nameLength, at, nameOffset(k, 0));
  }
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

// What the stored bytes of a name say against the rules of a good name.
void checkName(Check& k) {
  const std::uint8_t* b = k.name;
  std::size_t n = k.nameLength;
  std::size_t solidEnd = n;  // past the last byte that is no blank
  while (solidEnd > 0 && isBlank(b[solidEnd - 1])) --solidEnd;
  if (solidEnd == 0) {
    nameDiagnostic(k, LINT_BLANK_NAME, 0, MSG_BLANK_NAME);
    checkDuplicate(k);
    return;
  }
  bool bom = nameOffset(k, 0) == 0 && n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
  std::size_t solid = bom ? 3 : 0;
  while (solid < n && isBlank(b[solid])) ++solid;
  if (bom) {
    nameDiagnostic(k, LINT_BOM, 0, solid < n && b[solid] == '#' ? MSG_BOM_COMMENT : MSG_BOM);
  } else if (solid > 0 && b[solid] == '#') {
    nameDiagnostic(k, LINT_INDENTED_COMMENT, solid, MSG_INDENTED_COMMENT);
  } else if (solid > 0) {
    nameDiagnostic(k, LINT_EDGE_BLANK, 0, MSG_EDGE, b[0] == ' ' ? "blank" : "tab");
  }
  if (solidEnd < n) {
    nameDiagnostic(k, LINT_EDGE_BLANK, solidEnd, MSG_EDGE, b[solidEnd] == ' ' ? "blank" : "tab");
  }
  // Most names are printable ASCII: nothing to decode.
  bool plain = !k.nameOdd;
  bool invalidSeen = plain;
  bool controlSeen = plain;
  for (std::size_t i = 0; i < n && !(invalidSeen && controlSeen);) {
    std::uint32_t codePoint = 0;
    std::size_t length = utf8Character(b + i, n - i, &codePoint);
    if (length == 0) {
      if (!invalidSeen) nameDiagnostic(k, LINT_INVALID_UTF8, i, MSG_INVALID_UTF8);
      invalidSeen = true;
      ++i;
      continue;
    }
    bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
    if (control && i >= solid && i < solidEnd && !controlSeen) {
      nameDiagnostic(k, LINT_CONTROL_CHAR, i, MSG_CONTROL_CHAR);
      controlSeen = true;
    }
    i += length;
  }
  if (k.options->enabled[LINT_NOT_IDENTIFIER]) {
    std::size_t bad = notIdentifierAt(b, n);
    if (bad != n) nameDiagnostic(k, LINT_NOT_IDENTIFIER, bad, MSG_NOT_IDENTIFIER);
  }
  checkDuplicate(k);
}

void startName(Check& k, std::uint64_t column, std::uint64_t offset) {
  k.nameOpen = true;
  k.nameLength = 0;
  k.nameLine = k.line;
  // Where the name begins, should it end before its first byte.
  k.nameOdd = false;
  k.runs[0] = Check::NameRun{0, column, offset};
  k.runCount = 1;
}

// The name ends at byte `how` (a comma, a zero byte or a line feed) at
// `column`, `offset`, or by the piece's length or the input's end.
void endName(Check& k, int how, std::uint64_t column, std::uint64_t offset) {
  k.nameOpen = false;
  ++k.totals->names;
  ++k.lineNames;
  LintSpot at{k.nameLine, nameColumn(k, 0)};
  if (k.sink->storedName != nullptr) {
    k.sink->storedName(k.sink->context, at, k.name, k.nameLength);
  }
  LintSpot end{k.line, column};
  // An empty name says the rest is dropped already.
  if (how == ',' && k.nameLength != 0) {
    k.commaEnded = true;
    k.commaAt = end;
    k.commaOffset = offset;
  }
  if (k.nameLength == 0) {
    Pending* p = newDiagnostic(k, LINT_EMPTY_NAME, end, offset);
    if (p != nullptr) setMessage(*p, MSG_EMPTY_NAME, how == ',' ? "a comma" : "a zero byte");
  } else {
    checkName(k);
  }
  if (how == 0) {
    Pending* p = newDiagnostic(k, LINT_ZERO_BYTE, end, offset);
    if (p != nullptr) {
      withName(*p, k.name, k.nameLength);
      char quoted[lintQuotedCapacity(API_PIECE_CAPACITY)];
      quoteLintName(quoted, k.name, k.nameLength);
      setMessage(*p, MSG_ZERO_BYTE, quoted);
    }
  }
}

void endPiece(Check& k) {
  if (k.commaEnded && k.dropped) {
    Pending* p = newDiagnostic(k, LINT_DROPPED_TEXT, k.commaAt, k.commaOffset);
    if (p != nullptr) {
      withName(*p, k.name, k.nameLength);
      char quoted[lintQuotedCapacity(API_PIECE_CAPACITY)];
      quoteLintName(quoted, k.name, k.nameLength);
      setMessage(*p, MSG_DROPPED, quoted);
    }
  }
  k.commaEnded = false;
  k.dropped = false;
  k.pieceNamed = false;
}

void endLine(Check& k, std::uint64_t nextLineStart) {
  if (k.loneCrs >= 2 || (k.loneCrs == 1 && k.lineEndsWithCr)) {
    Pending* p = newDiagnostic(k, LINT_CR_LINE_ENDS, k.loneAt, k.loneOffset);
    if (p != nullptr) {
      setMessage(*p, MSG_CR_LINE_ENDS,
                 static_cast<unsigned long long>(k.loneCrs + (k.lineEndsWithCr ? 1 : 0)));
    }
  } else if (k.loneCrs == 1) {
    Pending* p = newDiagnostic(k, LINT_STRAY_CR, k.loneAt, k.loneOffset);
    if (p != nullptr) setMessage(*p, "%s", MSG_STRAY_CR);
  }
  if (k.cut) {
    Pending* p = newDiagnostic(k, LINT_LONG_LINE, k.cutAt, k.cutOffset);
    if (p != nullptr) {
      setMessage(*p, MSG_LONG_LINE, static_cast<unsigned long long>(k.lineChars),
                 static_cast<unsigned long long>(k.lineNames));
    }
  }
  flushPending(k, true);
  ++k.totals->lines;
  ++k.line;
  k.lineStart = nextLineStart;
  k.lineHasBytes = false;
  k.lineHasPiece = false;
  k.column = 0;
  k.lineChars = 0;
  k.lineNames = 0;
  k.cut = false;
  k.loneCrs = 0;
  k.lineEndsWithCr = false;
}

// --- Columns ---

// The character in progress proved not to be one: each of its bytes is a
// column of its own, and the places taken inside it move.
void breakSequence(Check& k) {
  k.column = k.sequenceColumn + k.sequenceLength - 1;
  k.need = 0;
  std::uint64_t start = k.sequenceStart;
  // Each byte of the character began a run of its own.
  for (std::size_t i = k.runCount; i > 0 && k.runs[i - 1].offset >= start; --i) {
    k.runs[i - 1].column = k.sequenceColumn + (k.runs[i - 1].offset - start);
  }
  if (k.cut && k.cutOffset >= start) k.cutAt.column = k.sequenceColumn + (k.cutOffset - start);
}

// The column of byte `c` at `offset`. A byte inside a character that is
// still in progress is given the character's column, and moved by
// breakSequence if it proves to be none.
std::uint64_t columnOf(Check& k, std::uint8_t c, std::uint64_t offset) {
  if (k.need > 0) {
    if (c >= k.low && c <= k.high) {
      --k.need;
      k.low = 0x80;
      k.high = 0xBF;
      ++k.sequenceLength;
      return k.sequenceColumn;
    }
    breakSequence(k);
  }
  ++k.column;
  if (c < 0xC2 || c > 0xF4) return k.column;
  k.low = 0x80;
  k.high = 0xBF;
  if (c <= 0xDF) {
    k.need = 1;
  } else if (c <= 0xEF) {
    k.need = 2;
    if (c == 0xE0) k.low = 0xA0;
    if (c == 0xED) k.high = 0x9F;
  } else {
    k.need = 3;
    if (c == 0xF0) k.low = 0x90;
    if (c == 0xF4) k.high = 0x8F;
  }
  k.sequenceStart = offset;
  k.sequenceColumn = k.column;
  k.sequenceLength = 1;
  return k.column;
}

// --- Bytes ---

// Takes byte `c` at `offset`, which did `effect` to the rules; `wasEnded`
// when they had ended before it.
void takeByte(Check& k, std::uint8_t c, std::uint64_t offset, unsigned effect, bool wasEnded) {
  if (wasEnded) {
    // The byte after the Ctrl-Z: text that is never read.
    if (k.ctrlZ) {
      Pending* p = newDiagnostic(k, LINT_CTRL_Z, k.ctrlZAt, k.ctrlZOffset);
      if (p != nullptr) setMessage(*p, "%s", MSG_CTRL_Z);
      k.ctrlZ = false;
    }
    k.stop = true;
    return;
  }
  k.lineHasBytes = true;
  std::uint64_t column = columnOf(k, c, offset);
  if ((effect & LIST_BYTE_ENDS_LIST) != 0) {
    k.ctrlZ = true;
    k.ctrlZAt = LintSpot{k.line, column};
    k.ctrlZOffset = offset;
    return;
  }
  if ((effect & LIST_BYTE_DROPPED) != 0) {
    if (!k.crRun) {
      k.crRun = true;
      k.crAt = LintSpot{k.line, column};
      k.crOffset = offset;
    }
    return;
  }
  if (k.crRun) {
    k.crRun = false;
    // Before a line feed the run is a line end of its own kind; at the end
    // of the input (finishCheck) it ends the last line.
    if (c != '\n' && k.loneCrs++ == 0) {
      k.loneAt = k.crAt;
      k.loneOffset = k.crOffset;
    }
  }
  if (c != '\n') ++k.lineChars;
  if ((effect & LIST_NAME_CUT) != 0) endName(k, NAME_ENDED_BY_CUT, column, offset);
  if ((effect & LIST_PIECE_STARTS) != 0) {
    if (k.lineHasPiece) {
      endPiece(k);
      if (c != '\n' && !k.cut) {
        k.cut = true;
        k.cutAt = LintSpot{k.line, column};
        k.cutOffset = offset;
      }
    }
    k.lineHasPiece = true;
    k.pieceNamed = (effect & LIST_NAME_STARTS) != 0;
    if (k.pieceNamed) startName(k, column, offset);
  }
  if ((effect & LIST_NAME_BYTE) != 0) {
    std::size_t i = k.nameLength++;
    k.name[i] = c;
    k.nameOdd = k.nameOdd || c < 0x20 || c >= 0x7F;
    placeNameByte(k, i, column, offset);
  } else if ((effect & LIST_NAME_ENDS) != 0) {
    endName(k, c, column, offset);
  } else if (k.pieceNamed && c != '\n') {
    k.dropped = true;
  }
  if (c == '\n') {
    endPiece(k);
    endLine(k, offset + 1);
  }
}

// --- Plain lines ---

// Plain lines (xdclint/plain_line.h) are taken in batches of this many: the
// first pass finds them, hashes their names and asks for the slots of their
// lookups, which are in by the time the second pass stores and looks up
// each name.
constexpr std::size_t PLAIN_BATCH = 32;

struct PlainLine {
  std::size_t start;   // in the buffer
  std::size_t length;  // line end not counted
  bool named;
  std::uint64_t hash;
};

// Whether a diagnostic found now is handed out, not only counted.
bool showsMore(const Check& k) {
  return k.options->maxShown == 0 || k.totals->shown < k.options->maxShown;
}

// The duplicate check of a plain line's name that nameSetFindHashed did not
// add, as checkDuplicate does it.
void plainDuplicate(Check& k, const PlainLine& plain, NameSetResult found, std::size_t record,
                    LintSpot at) {
  std::uint64_t start = k.bufferOffset + plain.start;
  k.lineStart = start;
  duplicateLookedUp(k, found, record, k.buffer + plain.start, plain.length, at, start);
  if (k.pendingCount != 0) flushPending(k, true);
}

// Takes, from `i` at the start of a line with nothing in progress, the
// plain lines whose name needs no diagnostic but the duplicate check: one
// that starts and ends with no blank, and with -Wnot-identifier, is one.
// Each does what its bytes would do one by one: its name, if it has one, is
// stored and checked for a duplicate, and the line ends. Returns where it
// stopped: at the start of a line that is not such a one, or at `end`.
std::size_t takePlainLines(Check& k, std::size_t i, std::size_t end) {
  const std::uint8_t* b = k.buffer;
  bool identifiers = k.options->enabled[LINT_NOT_IDENTIFIER];
  bool duplicates = k.options->enabled[LINT_DUPLICATE];
  LintTotals& totals = *k.totals;
  PlainLine lines[PLAIN_BATCH];
  for (;;) {
    std::size_t count = 0;
    std::size_t named = 0;
    for (; count < PLAIN_BATCH; ++count) {
      std::uint64_t hash = 0;
      std::size_t n =
          duplicates ? plainLineHashed(b + i, end - i, &hash) : plainLineLength(b + i, end - i);
      if (n == NOT_A_PLAIN_LINE) break;
      const std::uint8_t* line = b + i;
      if (n != 0 && (line[0] == ' ' || line[n - 1] == ' ')) break;
      bool hasName = n != 0 && line[0] != '#';
      if (hasName && identifiers && notIdentifierAt(line, n) != n) break;
      PlainLine& plain = lines[count];
      plain.start = i;
      plain.length = n;
      plain.named = hasName;
      plain.hash = hash;
      i += n + plainLineEndLength(line, n);
      if (hasName) {
        ++named;
        if (duplicates) nameSetPrefetchSlot(k.names, hash);
      }
    }
    // The line numbers, the count of lines and of names are read by no one
    // while the batch is taken: they are set once for it.
    std::uint64_t firstLine = k.line;
    k.line += count;
    totals.lines += count;
    totals.names += named;
    if (named != 0 && (k.sink->storedName != nullptr || duplicates)) {
      // Once no more diagnostics are shown, a duplicate is only counted.
      bool counting = !showsMore(k);
      for (std::size_t j = 0; j < count; ++j) {
        const PlainLine& plain = lines[j];
        if (!plain.named) continue;
        LintSpot at{firstLine + j, 1};
        if (k.sink->storedName != nullptr) {
          k.sink->storedName(k.sink->context, at, b + plain.start, plain.length);
        }
        if (!duplicates || k.duplicatesStopped) continue;
        std::size_t record = 0;
        NameSetResult found =
            nameSetFindHashed(k.names, b + plain.start, plain.length, plain.hash, at, &record);
        if (found == NAME_SET_ADDED) continue;
        if (found == NAME_SET_FOUND && counting) {
          ++totals.warnings;
          continue;
        }
        plainDuplicate(k, plain, found, record, at);
        counting = !showsMore(k);
      }
    }
    if (count != 0) k.lineStart = k.bufferOffset + i;
    if (count < PLAIN_BATCH) return i;
  }
}

// Takes the bytes [start, end) of the buffer by the rules. Runs of
// printable ASCII that the rules take as plain (takePlainListBytes) are
// taken here at once, with the state in locals; every other byte goes
// through takeListByte to takeByte.
void scanBlock(Check& k, std::size_t start, std::size_t end) {
  ApiListRules rules = k.rules;
  std::size_t nameLength = k.nameLength;
  bool dropped = k.dropped;
  bool fast = !k.options->byteByByte;
  // No character and no carriage return in progress.
  bool quiet = fast && k.need == 0 && !k.crRun;
  bool pieceNamed = k.pieceNamed;
  const std::uint8_t* buffer = k.buffer;
  std::uint64_t base = k.bufferOffset;
  // A plain byte is one column and one character: the line's column and
  // character count follow from its offset, less what the other bytes
  // took away.
  std::uint64_t columnLag = base + start - k.lineStart - k.column;
  std::uint64_t charLag = base + start - k.lineStart - k.lineChars;
  // Where takePlainLines stopped last: a line it did not take.
  std::size_t plainTried = end;
  for (std::size_t i = start; i < end; ++i) {
    if (quiet && rules.pieceStartsNext && !rules.ended && !k.lineHasBytes && i != plainTried &&
        k.pendingCount == 0) {
      std::size_t next = takePlainLines(k, i, end);
      plainTried = next;
      if (next != i) {
        // A line starts at `next` as at `i`: no column, no character.
        columnLag = base + next - k.lineStart;
        charLag = columnLag;
        i = next - 1;
        continue;
      }
    }
    if (quiet && !rules.pieceStartsNext) {
      // A run of printable ASCII, commas aside: the rules take what of it
      // is plain to them at once.
      // No further than the piece can go: a long line is not scanned again
      // for each of its pieces.
      std::size_t room = API_PIECE_CAPACITY - rules.pieceLength;
      std::size_t count = printableRun(buffer + i, end - i < room ? end - i : room);
      bool inName = rules.inName;
      std::size_t taken = takePlainListBytes(rules, buffer + i, count);
      if (taken != 0) {
        if (inName) {
          std::memcpy(k.name + nameLength, buffer + i, taken);
          nameLength += taken;
        } else {
          dropped = dropped || pieceNamed;
        }
        i += taken - 1;
        continue;
      }
    }
    std::uint8_t c = buffer[i];
    bool wasEnded = rules.ended;
    unsigned effect = takeListByte(rules, c);
    k.rules = rules;
    k.column = base + i - k.lineStart - columnLag;
    k.lineChars = base + i - k.lineStart - charLag;
    k.nameLength = nameLength;
    k.dropped = dropped;
    takeByte(k, c, base + i, effect, wasEnded);
    if (k.stop) return;
    columnLag = base + i + 1 - k.lineStart - k.column;
    charLag = base + i + 1 - k.lineStart - k.lineChars;
    nameLength = k.nameLength;
    dropped = k.dropped;
    quiet = fast && k.need == 0 && !k.crRun;
    pieceNamed = k.pieceNamed;
  }
  k.rules = rules;
  k.column = base + end - k.lineStart - columnLag;
  k.lineChars = base + end - k.lineStart - charLag;
  k.nameLength = nameLength;
  k.dropped = dropped;
}

void finishCheck(Check& k) {
  if (k.need > 0) breakSequence(k);
  if (k.crRun) {
    k.crRun = false;
    k.lineEndsWithCr = true;
  }
  if (endListRules(k.rules)) endName(k, NAME_ENDED_BY_INPUT, k.column, k.bufferOffset + k.dataEnd);
  if (k.lineHasBytes) {
    endPiece(k);
    endLine(k, k.bufferOffset + k.dataEnd);
  }
  flushPending(k, true);
}

// Keeps the current line's last KEPT_BYTES in front of the buffer and reads
// the next block after them; *got is 0 at the end of the file.
int readBlock(Check& k, InputFile& in, std::size_t* got) {
  flushPending(k, false);
  std::uint64_t end = k.bufferOffset + k.dataEnd;
  std::uint64_t keepFrom = end > KEPT_BYTES ? end - KEPT_BYTES : 0;
  if (keepFrom < k.lineStart) keepFrom = k.lineStart;
  std::size_t kept = static_cast<std::size_t>(end - keepFrom);
  if (kept != 0 && keepFrom != k.bufferOffset) {
    std::memmove(k.buffer, k.buffer + (keepFrom - k.bufferOffset), kept);
  }
  k.bufferOffset = keepFrom;
  k.dataEnd = kept;
  int status = readSome(in, k.buffer + kept, LINT_READ_BLOCK, got);
  if (status == IO_OK) k.dataEnd += *got;
  if (status == IO_OK && *got == 0) k.atEnd = true;
  return status;
}

}  // namespace

const LintKindInfo& lintKindInfo(LintKind kind) { return KINDS[kind]; }

LintKind findLintKind(const char* name) {
  for (int i = 0; i < LINT_KIND_COUNT; ++i) {
    if (std::strcmp(KINDS[i].name, name) == 0) return static_cast<LintKind>(i);
  }
  return LINT_KIND_COUNT;
}

LintOptions defaultLintOptions() {
  LintOptions options;
  for (int i = 0; i < LINT_KIND_COUNT; ++i) options.enabled[i] = KINDS[i].onByDefault;
  return options;
}

std::size_t quoteLintName(char* out, const std::uint8_t* bytes, std::size_t count) {
  std::size_t at = 0;
  out[at++] = '"';
  for (std::size_t i = 0; i < count;) {
    std::uint32_t codePoint = 0;
    std::size_t length = utf8Character(bytes + i, count - i, &codePoint);
    if (length == 0 || codePoint < 0x20 || codePoint == 0x7F || isInvisible(codePoint)) {
      std::size_t escaped = length == 0 ? 1 : length;
      for (std::size_t j = 0; j < escaped; ++j) at += putHex(out + at, bytes[i + j]);
      i += escaped;
      continue;
    }
    if (codePoint == '"' || codePoint == '\\') out[at++] = '\\';
    std::memcpy(out + at, bytes + i, length);
    at += length;
    i += length;
  }
  out[at++] = '"';
  out[at] = '\0';
  return at;
}

LintStatus checkApiList(InputFile& in, const LintOptions& options, const LintSink& sink,
                        LintTotals* totals) {
  *totals = LintTotals{};
  void* memory = std::malloc(sizeof(Check));
  auto* buffer = static_cast<std::uint8_t*>(std::malloc(KEPT_BYTES + LINT_READ_BLOCK));
  if (memory == nullptr || buffer == nullptr) {
    std::free(memory);
    std::free(buffer);
    return LINT_NO_MEMORY;
  }
  Check& k = *new (memory) Check;
  k.options = &options;
  k.sink = &sink;
  k.totals = totals;
  k.buffer = buffer;
  LintStatus status = LINT_OK;
  while (!k.stop) {
    std::size_t got = 0;
    if (readBlock(k, in, &got) != IO_OK) {
      status = LINT_READ_FAILED;
      break;
    }
    if (got == 0) break;
    std::size_t start = k.dataEnd - got;
    scanBlock(k, start, k.dataEnd);
    if (options.stopAtShownLimit && !showsMore(k)) {
      totals->stoppedEarly = true;
      break;
    }
  }
  if (status == LINT_OK) finishCheck(k);
  freeNameSet(k.names);
  k.~Check();
  std::free(memory);
  std::free(buffer);
  return status;
}

}  // namespace qorven
