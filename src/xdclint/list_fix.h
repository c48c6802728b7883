// xdclint --fix: an API list written again without the bytes whose
// deletion is a diagnostic's one repair (an edge blank, a byte-order mark:
// LintDiagnostic::repairBytes), so that each name it then stores is the
// name the line meant. A check of the list finds the repairs, in the order
// of their places; the list is copied a block at a time, those bytes left
// out, so memory stays flat whatever its size. A diagnostic that is off or
// silenced by a suppression comment gives no repair: the list keeps those
// bytes.
//
// The copy goes to a temporary beside the list that takes its place once
// complete (io/replacement.h: mode, owner, ACL and extended attributes
// carried over, a link written through to its target, a signal leaving the
// old list): never in place, where the list would be emptied before it is
// read, so a list that could only be written so is left as it is. Once a
// list is in place, signals end the run again (the replacement would leave
// them ignored to the end), so that a run over many lists can still be
// interrupted, a list being fixed then left as it was. A list
// that the check finds nothing to repair in is not opened for writing at
// all. Deleting a mark can leave blanks that the mark hid: the check runs
// again on the written list, up to LIST_FIX_ROUNDS times, until it finds no
// more.
#ifndef QORVEN_XDCLINT_LIST_FIX_H_
#define QORVEN_XDCLINT_LIST_FIX_H_

#include <cstdint>

#include "xdclint/lint_vocabulary.h"

namespace qorven {

constexpr int LIST_FIX_ROUNDS = 3;

enum ListFixStatus {
  LIST_FIX_DONE = 0,  // the repairs found are written, or there were none
  LIST_FIX_UNREAD,    // the list could not be opened or read: the check says why
  LIST_FIX_REFUSED,   // the list is left as it was: what `why` says
  LIST_FIX_FAILED,    // its rewrite failed; the list is as the last round left it
};

struct ListFix {
  std::uint64_t written = 0;  // repairs now in the list
  // Why it was refused or failed, as a message.
  char why[160] = "";
};

// Repairs the list at `path` ("-" is refused: standard input cannot be
// written back) by what a check with `options` finds; the shown limit and
// stopAtShownLimit are not asked.
ListFixStatus fixApiList(const char* path, const LintOptions& options, ListFix* fix);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_LIST_FIX_H_
