// The check of one API list by takeListByte (xdc/api_list_rules.h), so the
// names it judges are exactly the names qorven stores, and each line that
// gives a name nobody meant is reported. Every byte goes through
// takeListByte, but a whole plain or noted line, which plainLineLength and
// notedLineLength (xdclint/plain_line.h) promise the rules take as one step;
// the option byteByByte takes those by the rules too, for the tests to
// compare.
//
// The list is read through a window of blocks (xdclint/lint_queue.h).
// Memory stays flat whatever the list's size, except for the set of
// distinct names the duplicate check keeps (xdclint/name_set.h).
//
// A comment line "# xdclint: disable=<kind>[,<kind>...]" silences those
// kinds on the next line that gives a name, and "# xdclint:
// disable-file=<kind>[,...]" before the first name silences them in the
// whole list; "all" stands for every kind. A suppression that silences
// nothing, names no kind or cannot apply where it stands is reported as
// unused-suppression.
#ifndef QORVEN_XDCLINT_LIST_CHECK_H_
#define QORVEN_XDCLINT_LIST_CHECK_H_

#include "io/file_io.h"
#include "xdclint/lint_text.h"
#include "xdclint/lint_vocabulary.h"

namespace qorven {

// Checks the list `in` to its end, or to the shown limit when
// options.stopAtShownLimit.
LintStatus checkApiList(InputFile& in, const LintOptions& options, const LintSink& sink,
                        LintTotals* totals);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_LIST_CHECK_H_
