// The calls a replacement of an output makes of the system for its own
// steps, as a table: making the temporary, giving it the old file's
// attributes, finding a link's target through /proc, locking a file written
// in place, and the check and the rename of the commit. The replacement
// (replacement_posix.cc and the files beside it) makes each such call
// through the table in use, and the memory files (io/memory_files.h) make
// theirs, in their own terms, through the same table; so a test seam (the
// fault plan, io/fault_plan.h) can wrap any of them without the
// replacement holding anything of its own: a wrapper fails a call with an
// errno, as the system would, or acts as a neighbour could just before a
// call, or just after it, and passes the call on to the table below.
//
// Each call returns what the system call it stands for returns: a
// descriptor, 0 or a count, or -1 with errno set. The table at the bottom
// is the files' own: the system's, unless memory files stand in for them.
// What no wrapper reaches is named in docs/DEVELOPING.md.
#ifndef QORVEN_IO_REPLACEMENT_CALLS_H_
#define QORVEN_IO_REPLACEMENT_CALLS_H_

#include <cstddef>

struct stat;

namespace qorven {

struct ReplacementCalls {
  void* state;  // what the calls act on; each is handed it first
  // The open of an entry of the output's directory just examined
  // (openat), without O_CREAT.
  int (*openExamined)(void* state, int directory, const char* name, int flags);
  // The creation of the temporary `name` in `directory` (openat with
  // O_CREAT | O_EXCL).
  int (*createTemporary)(void* state, int directory, const char* name, int flags, unsigned mode);
  // What the temporary takes over from the file it replaces: its owner and
  // group (fchown), its permission bits (fchmod), and its extended
  // attributes, listed, read from the replaced file and given to the
  // temporary (flistxattr, fgetxattr, fsetxattr).
  int (*changeOwner)(void* state, int fd, unsigned owner, unsigned group);
  int (*changeMode)(void* state, int fd, unsigned mode);
  long long (*listAttributes)(void* state, int fd, char* names, std::size_t size);
  long long (*readAttribute)(void* state, int fd, const char* name, void* value, std::size_t size);
  int (*writeAttribute)(void* state, int fd, const char* name, const void* value, std::size_t size);
  // The target of the link `path` of /proc/self/fd (readlink).
  long long (*readProcLink)(void* state, const char* path, char* buffer, std::size_t size);
  // A file written in place locked for the run: flock(LOCK_EX), and, where
  // the file system offers no flock, a write lock of the whole file that
  // goes with the open file (fcntl F_OFD_SETLKW); ENOSYS where the system
  // has no such lock.
  int (*lockFile)(void* state, int fd);
  int (*lockRange)(void* state, int fd);
  // The commit's look at the output's entry, not following it (fstatat
  // with AT_SYMLINK_NOFOLLOW), just before the temporary is renamed over it.
  int (*examineTarget)(void* state, int directory, const char* name, struct stat* status);
  // The temporary renamed over the output (renameat); renamed to a new
  // output's name only where nothing has that name (renameat2 with
  // RENAME_NOREPLACE; EINVAL or ENOSYS where the file system or the system
  // has no such rename), or linked to it (linkat), all in `directory`.
  int (*rename)(void* state, int directory, const char* from, const char* to);
  int (*renameNoReplace)(void* state, int directory, const char* from, const char* to);
  int (*link)(void* state, int directory, const char* from, const char* to);
};

// The calls a replacement makes now: the table at the bottom, as the
// wrappers put over it wrap it.
const ReplacementCalls& replacementCalls();

// The system's own calls, at the bottom in every command's run; on
// Windows, whose replacement does not use the table, each fails (ENOSYS).
const ReplacementCalls& systemReplacementCalls();

// Test seam: `calls`, which the caller keeps alive, put under the wrappers
// in use, just over the table at the bottom, for the life of a scope: of
// two layers of files, the one over the other wraps the replacement's calls
// first, as it sees the files first. `*below` is what the wrapper passes its
// calls on to, for callsBelow: nullptr, the table at the bottom as it is at
// each call, until a wrapper is put under it. A wrapper already in use (a
// run started from one of its own hooks) stays where it is.
struct WrappedReplacementCalls {
  WrappedReplacementCalls(const ReplacementCalls& calls, const ReplacementCalls** below);
  ~WrappedReplacementCalls();
  WrappedReplacementCalls(const WrappedReplacementCalls&) = delete;
  WrappedReplacementCalls& operator=(const WrappedReplacementCalls&) = delete;
  const ReplacementCalls* calls;
  const ReplacementCalls** above;          // what was made to lead to `calls`; nullptr: nothing was
  const WrappedReplacementCalls* earlier;  // the wrapper put before this one
};

// The table a wrapper passes a call on to, from the `below` it was given.
const ReplacementCalls& callsBelow(const ReplacementCalls* below);

// Files that stand in for the system's (memory files) put their own calls
// at the bottom, under every wrapper, for the life of a scope.
struct ReplacementCallsAtTheBottom {
  explicit ReplacementCallsAtTheBottom(const ReplacementCalls& calls);
  ~ReplacementCallsAtTheBottom();
  ReplacementCallsAtTheBottom(const ReplacementCallsAtTheBottom&) = delete;
  ReplacementCallsAtTheBottom& operator=(const ReplacementCallsAtTheBottom&) = delete;
  const ReplacementCalls* previous;
};

}  // namespace qorven

#endif  // QORVEN_IO_REPLACEMENT_CALLS_H_
