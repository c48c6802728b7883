// What the files of the POSIX replacement share: the steps that
// replacement_posix.cc takes and the three files beside it carry out, the
// examination of the output (replacement_examine_posix.cc), the signals
// (replacement_signals_posix.cc) and the attributes a temporary takes over
// (replacement_attributes_posix.cc). Seen by nothing outside them.
#ifndef QORVEN_IO_REPLACEMENT_POSIX_H_
#define QORVEN_IO_REPLACEMENT_POSIX_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <climits>
#include <cstddef>

#include "io/replacement.h"
#include "io/replacement_policy.h"

namespace qorven {

#ifdef NAME_MAX
constexpr std::size_t NAME_LIMIT = NAME_MAX;
#else
constexpr std::size_t NAME_LIMIT = 255;
#endif

// What examineOutput learns of the output: the facts the decision asks for,
// and where its way is taken.
struct ExaminedOutput {
  OutputFacts facts;
  // The directory the output's entry is in, and its name there: through a
  // link whose target's entry was found, the target's.
  int directory = AT_FDCWD;
  const char* name = nullptr;
  // The path `name` stands at the end of (the output's path, or the
  // target's as /proc gave it): what comes before `name` there is the
  // directory as a message names it.
  const char* namedIn = nullptr;
  int pathDirectory = -1;    // the directory named by the path, opened here
  int targetDirectory = -1;  // the directory of a link's target, opened here
  char targetName[PATH_MAX];
  // The output open for writing by the plain open's rules, once examined
  // (an existing file, or what a link leads to), else -1; `opened` its status.
  int fd = -1;
  struct stat opened;
};

// What `path` names, as the decision asks it; -1 with errno where it cannot
// be learnt. What it opens is in `*output`, for the caller to close.
int examineOutput(const char* path, ExaminedOutput* output);

// The temporary `temporary` in `directory` is removed by every signal that
// would end the run, until removeCleanup; a signal that was ignored when
// the run started stays ignored. Called with the signals blocked.
void installCleanup(int directory, const char* temporary);

// Puts the signals' actions back, or, once the temporary has become the
// output (`committed`), ignores every terminating signal until the process
// ends: the run has done its work, and ending by a signal now would report
// a failure for a file that is in place. Called with the signals blocked.
void removeCleanup(bool committed);

// A write in place past the file-size limit (ulimit -f) must fail with
// EFBIG and be reported, not end the run by SIGXFSZ: ignored from the lock
// to the commit, as it is while a temporary is written.
void ignoreFileSizeSignal();
void restoreFileSizeSignal();

// Signals held back while the temporary and its cleanup come and go, and
// across the commit, so that none can leave a temporary behind without a
// handler to remove it, or end the run between the rename and its report.
struct BlockedSignals {
  BlockedSignals();
  ~BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
  sigset_t saved;
};

// Gives the temporary open as `fd` what `existing`, the replaced file open
// as `source`, has: its owner and group, its permission bits less setuid
// and setgid, and its extended attributes and ACL. -1 when any of them
// cannot be given; `*refused` then tells whether the owner or group could
// not be given by permission, as for a file of another user's that the run
// may write.
int takeOverAttributes(int fd, const struct stat& existing, int source, bool* refused);

}  // namespace qorven

#endif  // QORVEN_IO_REPLACEMENT_POSIX_H_
