// Suppression comments, by which a list accepts a deliberate line: a
// comment line "# xdclint: disable=<kind>[,<kind>...]" silences those kinds
// on the next line that gives a name, "# xdclint: disable-file=..." before
// the first name silences them in the whole list, and "all" stands for
// every kind. A kind may be written as its switch ("-Wedge-blank"), and
// blanks may follow the commas between kinds; the kinds end at any other
// blank, and what follows is a remark.
// How such a comment reads, and what one scope of them silences.
#ifndef QORVEN_XDCLINT_LINT_SUPPRESSION_H_
#define QORVEN_XDCLINT_LINT_SUPPRESSION_H_

#include <cstddef>
#include <cstdint>

#include "xdclint/lint_vocabulary.h"

namespace qorven {

// The bit of a set of kinds that stands for every kind ("all"); each kind
// has the bit of its number.
constexpr unsigned LINT_SUPPRESS_ALL_BIT = LINT_KIND_COUNT;
static_assert(LINT_KIND_COUNT < 32, "a set of kinds holds every kind and \"all\"");

enum LintSuppressionForm {
  LINT_NO_SUPPRESSION = 0,     // an ordinary comment
  LINT_SUPPRESS_NEXT_NAME,     // "disable="
  LINT_SUPPRESS_WHOLE_LIST,    // "disable-file="
  LINT_SUPPRESSION_MALFORMED,  // "xdclint:" followed by neither
};

struct LintSuppressionComment {
  LintSuppressionForm form = LINT_NO_SUPPRESSION;
  std::uint32_t kinds = 0;  // the kinds it names, as bits
  // The first word of its list that names no kind, or null.
  const std::uint8_t* unknown = nullptr;
  std::size_t unknownLength = 0;
};

// Whether the comment line of `count` bytes at `bytes` ("#" first, line
// end not included) starts like a suppression: "#", blanks, "xdclint:".
bool isLintSuppressionComment(const std::uint8_t* bytes, std::size_t count);

// What the comment line of `count` bytes at `bytes` says.
LintSuppressionComment readLintSuppression(const std::uint8_t* bytes, std::size_t count);

// The kinds silenced in one scope (the next name, its line, the whole
// list), which of them silenced something, and where each was asked for.
struct LintSuppression {
  std::uint32_t armed = 0;
  std::uint32_t used = 0;
  LintSpot at[LINT_KIND_COUNT + 1];
  std::uint64_t offset[LINT_KIND_COUNT + 1];
};

// Adds `kinds`, asked for by the comment at `at` (file offset `offset`).
void armLintSuppression(LintSuppression& scope, std::uint32_t kinds, LintSpot at,
                        std::uint64_t offset);

// Whether the scope silences `kind`; if it does, the kind (or "all") has
// silenced something.
bool lintSuppressionSilences(LintSuppression& scope, LintKind kind);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_LINT_SUPPRESSION_H_
