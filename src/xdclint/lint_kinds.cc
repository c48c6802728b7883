// The kinds table: the one place a kind's name, default and help stand. The
// help text, the completions, the schema's enum and the manual's list are
// held to it (tests/xdclint/kinds_test.cc).
#include <cstring>

#include "xdclint/lint_vocabulary.h"

namespace qorven {

namespace {

// clang-format off
const LintKindInfo KINDS[LINT_KIND_COUNT] = {
    {"edge-blank", true, "a blank or tab at the start or end of a name",
     "Blanks and tabs are part of a name wherever they stand, so a blank at either edge gives a "
     "name that differs from the one meant. Remove it."},
    {"blank-name", true, "a name of blanks and tabs alone",
     "A line of blanks and tabs is not an empty line: it gives a name of those bytes. Make the "
     "line empty."},
    {"indented-comment", true, "a \"#\" after blanks, which starts no comment",
     "A \"#\" starts a comment only in the first column; after blanks the whole line is a name. "
     "Move the \"#\" to the first column."},
    {"bom", true, "a byte-order mark, which becomes part of the first name",
     "A byte-order mark at the start of the list is read as bytes of the first name. Save the "
     "list without one."},
    {"dropped-text", false, "text after the comma that ends a name, which is dropped",
     "The name ends at its first comma and the rest of the line is not stored. That is how a "
     "note or a further column is kept beside a name, so this is off by default."},
    {"empty-name", true, "an empty name (a line that begins with a comma)",
     "A line that begins with a comma or a zero byte gives an empty name, which is stored. "
     "Remove the line, or make it a comment."},
    {"zero-byte", true, "a zero byte, which ends its name",
     "A zero byte ends the name it stands in, and the rest of the line is dropped. Remove it."},
    {"ctrl-z", true, "a Ctrl-Z (byte 26) with text after it, which is never read",
     "A Ctrl-Z ends the list: nothing after it is read. Remove it, or the text after it."},
    {"stray-cr", true, "a carriage return not before a line feed, which is dropped",
     "Every carriage return is dropped, so the text on either side of one inside a line joins "
     "into one name. Remove it, or end the line there."},
    {"cr-line-ends", true, "carriage returns alone as line ends: the lines are one",
     "Only line feeds end lines; a list whose lines end in carriage returns alone is one long "
     "line. Convert its line ends to line feeds."},
    {"long-line", true, "a line over 254 characters, cut into several names",
     "A line longer than 254 characters is cut into pieces of 254, and each piece gives a name "
     "of its own. Shorten the line."},
    {"duplicate", true, "a name listed before",
     "A name listed twice is stored twice. Remove one of the lines."},
    {"invalid-utf8", true, "a name that is not valid UTF-8",
     "The name's bytes are not valid UTF-8, so tools that read it as text show something else. "
     "Save the list as UTF-8."},
    {"control-char", true, "a control character inside a name",
     "A control character inside a name is invisible in most places it is shown. Remove it."},
    {"not-identifier", false, "a name that is not a C identifier",
     "The name is not a C identifier (letters, digits and underscores, not starting with a "
     "digit). Off by default, as names need not be identifiers."},
    {"unused-suppression", true, "a suppression comment that silenced nothing",
     "A \"# xdclint: disable=...\" comment that silenced no diagnostic, names no kind, or stands "
     "where it cannot apply. Remove it, or correct it."},
};
// clang-format on

}  // namespace

// The kind is used directly as a row number, so the rows of KINDS must stand in the order of the
// LintKind values; a row put elsewhere would give kinds each other's names and help. There is no
// range check: LINT_KIND_COUNT, which findLintKind returns for an unknown name, must be sorted out
// before this call. The reference is to a static table and stays valid.
const LintKindInfo& lintKindInfo(LintKind kind) { return KINDS[kind]; }

// Compares the whole name, case included, with each row in turn: "bom" gives the kind of the
// fourth row, value 3, while "BOM" and "-Wbom" match nothing. `name` must not be null.
LintKind findLintKind(const char* name) {
  for (int i = 0; i < LINT_KIND_COUNT; ++i) {
    // The cast relies on the same order of rows as lintKindInfo. Each row must also be filled in,
    // since a table with fewer rows than LINT_KIND_COUNT still compiles and leaves the last ones
    // without a name to compare.
    if (std::strcmp(KINDS[i].name, name) == 0) return static_cast<LintKind>(i);
  }
  // One past the last kind, so it can't be mistaken for a real one, but it must not be used as an
  // index into KINDS or into the options' `enabled` flags.
  return LINT_KIND_COUNT;
}

// Takes each kind's starting state from its row, so a change of default is made in the table
// alone. As it stands, "dropped-text" and "not-identifier" start disabled and the other kinds
// enabled.
LintOptions defaultLintOptions() {
  LintOptions options;
  for (int i = 0; i < LINT_KIND_COUNT; ++i) options.enabled[i] = KINDS[i].onByDefault;
  return options;
}

}  // namespace qorven
