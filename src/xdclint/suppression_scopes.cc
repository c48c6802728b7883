// What the walk does with the list's suppression comments: a comment line
// that is one arms its scope when the line ends, the scope asked for the
// next name is put in force on that name's line, and what silenced nothing
// is reported when its scope ends.
#include <cstddef>
#include <cstdint>

#include "xdclint/lint_suppression.h"
#include "xdclint/list_walk.h"

namespace qorven {
namespace lint_walk {

namespace {

constexpr const char* MSG_UNUSED_KIND = "suppression of -W%s silenced nothing";
constexpr const char* MSG_UNUSED_ALL = "suppression of every kind (all) silenced nothing";
constexpr const char* MSG_UNKNOWN_KIND = "suppression names no kind: \"%s\"";
constexpr const char* MSG_FILE_TOO_LATE =
    "disable-file after the first name silences nothing: it must stand before every name";
constexpr const char* MSG_NOT_SUPPRESSION =
    "\"xdclint:\" comment is no suppression: it must say disable= or disable-file=";
constexpr const char* MSG_NO_KIND = "suppression names no kind: it silences nothing";
constexpr const char* MSG_CUT_SUPPRESSION =
    "suppression comment is cut at 254 characters: it silences nothing, and the rest of its "
    "line gives names";

// A diagnostic about the comment line just ended.
void commentDiagnostic(Check& k, const char* format, const char* word) {
  LintPending* p = newDiagnostic(k, LINT_UNUSED_SUPPRESSION, k.comment.at, k.comment.offset);
  if (p != nullptr) setMessage(*p, format, word);
}

}  // namespace

// Reports what of `s` silenced nothing, and clears it.
void reportUnused(Check& k, LintSuppression& s) {
  std::uint32_t unused = s.armed & ~s.used;
  s.armed = 0;
  s.used = 0;
  for (unsigned bit = 0; unused != 0; ++bit, unused >>= 1) {
    if ((unused & 1) == 0) continue;
    LintPending* p = newDiagnostic(k, LINT_UNUSED_SUPPRESSION, s.at[bit], s.offset[bit]);
    if (p == nullptr) continue;
    if (bit == LINT_SUPPRESS_ALL_BIT) {
      setMessage(*p, "%s", MSG_UNUSED_ALL);
    } else {
      setMessage(*p, MSG_UNUSED_KIND, lintKindInfo(static_cast<LintKind>(bit)).name);
    }
  }
}

// The comment line just ended: if it is a suppression, arms its scope.
void takeComment(Check& k) {
  k.comment.open = false;
  LintSuppressionComment comment = readLintSuppression(k.comment.bytes, k.comment.length);
  if (comment.form == LINT_NO_SUPPRESSION) return;
  if (k.cut.inComment) {
    // What it says is only its first piece, and the rest of its line is
    // names: it would silence them on its own line.
    commentDiagnostic(k, "%s", MSG_CUT_SUPPRESSION);
    return;
  }
  if (comment.form == LINT_SUPPRESSION_MALFORMED) {
    commentDiagnostic(k, "%s", MSG_NOT_SUPPRESSION);
    return;
  }
  bool wholeList = comment.form == LINT_SUPPRESS_WHOLE_LIST;
  if (wholeList && k.totals->names != 0) {
    commentDiagnostic(k, "%s", MSG_FILE_TOO_LATE);
    return;
  }
  if (comment.unknown != nullptr) {
    char quoted[lintQuotedCapacity(API_PIECE_CAPACITY)];
    std::size_t length = quoteLintName(quoted, comment.unknown, comment.unknownLength);
    // The quotes are the message's own.
    quoted[length - 1] = '\0';
    commentDiagnostic(k, MSG_UNKNOWN_KIND, quoted + 1);
  } else if (comment.kinds == 0) {
    commentDiagnostic(k, "%s", MSG_NO_KIND);
  }
  armLintSuppression(wholeList ? k.suppressions.wholeList : k.suppressions.nextName, comment.kinds,
                     k.comment.at, k.comment.offset);
}

// A name starts on this line: the suppressions asked for the next name are
// in force on it.
void suppressionsMeetName(Suppressions& s) {
  if (s.nextName.armed == 0) return;
  s.thisLine = s.nextName;
  s.nextName = LintSuppression{};
}

}  // namespace lint_walk
}  // namespace qorven
