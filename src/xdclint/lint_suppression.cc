#include "xdclint/lint_suppression.h"

#include <cstring>

namespace qorven {

namespace {

// "#", blanks, then this.
constexpr const char SUPPRESSION_MARK[] = "xdclint:";
constexpr const char* SUPPRESS_NEXT = "disable=";
constexpr const char* SUPPRESS_FILE = "disable-file=";
constexpr const char* SUPPRESS_ALL = "all";
constexpr const char* SWITCH_PREFIX = "-W";

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t'; }

bool startsWith(const std::uint8_t* b, std::size_t n, const char* word) {
  std::size_t length = std::strlen(word);
  return n >= length && std::memcmp(b, word, length) == 0;
}

// Where the text after the mark starts, or 0 when there is no mark.
std::size_t afterMark(const std::uint8_t* b, std::size_t n) {
  // Skips the "#" unchecked: the line must hold at least that byte, or n - i below would wrap.
  std::size_t i = 1;
  while (i < n && isBlank(b[i])) ++i;
  if (!startsWith(b + i, n - i, SUPPRESSION_MARK)) return 0;
  i += sizeof SUPPRESSION_MARK - 1;
  while (i < n && isBlank(b[i])) ++i;
  // At least 9 here ("#" and the mark's 8 bytes), which leaves 0 free to mean no mark.
  return i;
}

// The bit of the kind named by the `length` bytes at `word`, or
// LINT_KIND_COUNT + 1 where it names none.
unsigned kindBit(const std::uint8_t* word, std::size_t length) {
  // As every message names it: "[-Wedge-blank]".
  if (startsWith(word, length, SWITCH_PREFIX)) {
    word += std::strlen(SWITCH_PREFIX);
    length -= std::strlen(SWITCH_PREFIX);
  }
  char name[64];
  // A zero byte would end the copy early: "all\0x" is no "all".
  if (length >= sizeof name || std::memchr(word, 0, length) != nullptr) return LINT_KIND_COUNT + 1;
  std::memcpy(name, word, length);
  name[length] = '\0';
  if (std::strcmp(name, SUPPRESS_ALL) == 0) return LINT_SUPPRESS_ALL_BIT;
  LintKind kind = findLintKind(name);
  return kind == LINT_KIND_COUNT ? LINT_KIND_COUNT + 1 : static_cast<unsigned>(kind);
}

// The kinds of the list from `i`, apart by commas and the blanks after
// them, up to the first other blank.
void readKinds(LintSuppressionComment& comment, const std::uint8_t* b, std::size_t i,
               std::size_t n) {
  while (i < n && !isBlank(b[i])) {
    std::size_t end = i;
    while (end < n && b[end] != ',' && !isBlank(b[end])) ++end;
    if (end != i) {
      unsigned bit = kindBit(b + i, end - i);
      if (bit <= LINT_SUPPRESS_ALL_BIT) {
        comment.kinds |= std::uint32_t{1} << bit;
      } else if (comment.unknown == nullptr) {
        comment.unknown = b + i;
        comment.unknownLength = end - i;
      }
    }
    if (end == n || b[end] != ',') break;
    i = end + 1;
    while (i < n && isBlank(b[i])) ++i;
  }
}

}  // namespace

bool isLintSuppressionComment(const std::uint8_t* bytes, std::size_t count) {
  return afterMark(bytes, count) != 0;
}

LintSuppressionComment readLintSuppression(const std::uint8_t* bytes, std::size_t count) {
  LintSuppressionComment comment;
  while (count > 0 && isBlank(bytes[count - 1])) --count;
  std::size_t i = afterMark(bytes, count);
  if (i == 0) return comment;
  if (startsWith(bytes + i, count - i, SUPPRESS_NEXT)) {
    comment.form = LINT_SUPPRESS_NEXT_NAME;
    i += std::strlen(SUPPRESS_NEXT);
  } else if (startsWith(bytes + i, count - i, SUPPRESS_FILE)) {
    comment.form = LINT_SUPPRESS_WHOLE_LIST;
    i += std::strlen(SUPPRESS_FILE);
  } else {
    comment.form = LINT_SUPPRESSION_MALFORMED;
    return comment;
  }
  readKinds(comment, bytes, i, count);
  return comment;
}

void armLintSuppression(LintSuppression& scope, std::uint32_t kinds, LintSpot at,
                        std::uint64_t offset) {
  scope.armed |= kinds;
  for (unsigned bit = 0; bit <= LINT_SUPPRESS_ALL_BIT; ++bit) {
    if ((kinds >> bit & 1) == 0) continue;
    // A later comment for the same kind replaces the place, so an unused suppression is reported
    // at the last one.
    scope.at[bit] = at;
    scope.offset[bit] = offset;
  }
}

bool lintSuppressionSilences(LintSuppression& scope, LintKind kind) {
  std::uint32_t bit = std::uint32_t{1} << kind;
  // The kind's own bit is tried first and takes the credit alone: with bits 3 and 16 ("all")
  // armed, a kind 3 diagnostic marks only bit 3, and "all" stays unused until another kind needs
  // it.
  if ((scope.armed & bit) != 0) {
    scope.used |= bit;
    return true;
  }
  std::uint32_t all = std::uint32_t{1} << LINT_SUPPRESS_ALL_BIT;
  if ((scope.armed & all) == 0) return false;
  scope.used |= all;
  return true;
}

}  // namespace qorven
