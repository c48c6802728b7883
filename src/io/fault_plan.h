// Test seam: a plan of what goes wrong, laid over the files the layer works
// on (the system's, memory files or another layer, io/file_system.h) as one
// more implementation of the same interface. It makes them behave as a full disk
// after a given number of bytes, refuse the Nth step back, fail the flush to
// disk or the close, deliver reads in short pieces or fail a read part-way,
// interrupt every other call; and, as a wrapper of the replacement's own
// calls (io/replacement_calls.h), fail the making of a temporary or any of
// its other steps, or act as a neighbour could between two of them.
//
// Kept out of the file layer itself: the commands never install a plan.
#ifndef QORVEN_IO_FAULT_PLAN_H_
#define QORVEN_IO_FAULT_PLAN_H_

#include <cstddef>
#include <cstdint>

#include "io/file_system.h"
#include "io/replacement.h"
#include "io/replacement_calls.h"

namespace qorven {

// What the plan makes go wrong in the replacement's own calls, each by a
// wrapper of the call named (io/replacement_calls.h). The default makes
// nothing fail.
struct ReplacementCallFaults {
  int temporaryError = 0;  // createTemporary fails with this errno
  // Called just before each createTemporary of the temporary `name`, as a
  // neighbour in the directory could make that name first.
  void (*beforeTemporary)(const char* name) = nullptr;
  // Called just before openExamined, between examining the output's entry
  // and opening it, as the entry could be swapped then.
  void (*afterExamine)() = nullptr;
  // Called once createTemporary has made the temporary `name` in
  // `directory`, before it takes any attribute of the file it replaces.
  void (*afterTemporary)(int directory, const char* name) = nullptr;
  int prepareError = 0;      // changeMode fails so: the temporary cannot take the old file's bits
  bool withoutProc = false;  // readProcLink fails as without /proc (ENOENT)
  int lockError = 0;         // lockFile (flock) fails so
  int rangeLockError = 0;    // and so does lockRange, the fcntl lock taken instead
  // Called at the commit, with the signals held back, just before the
  // first call of the commit: examineTarget, the check of a replaced
  // output's entry, or renameNoReplace, a new output's rename.
  void (*beforeCommit)(void* context) = nullptr;
  void* commitContext = nullptr;
  // Called once a rename, renameNoReplace or link has made the temporary
  // the output, the signals still held back.
  void (*afterRename)() = nullptr;
  // renameNoReplace fails with EINVAL, as where the file system has no
  // rename that refuses to replace: a new output is committed by a link.
  bool withoutNoReplace = false;
  int linkError = 0;            // link fails so (EPERM: a file system without hard links)
  int listAttributesError = 0;  // listAttributes fails so (ENOTSUP: no extended attributes)
};

// What the test seam makes go wrong. The default plan makes nothing fail.
struct IoFaultPlan {
  // Every system call is first interrupted once (EINTR), as by a signal.
  bool interruptEachCall = false;
  std::size_t writePiece = 0;  // when non-zero, no write takes more bytes than this
  // Output bytes accepted before writes fail as on a full disk (ENOSPC); a
  // write that crosses the limit is cut short at it first.
  std::uint64_t writableBytes = UINT64_MAX;
  // The full disk's writes return 0 instead of failing. A caller that would
  // retry them for ever is stopped at the thousandth, with ELOOP, so that
  // its test fails at once rather than by its time limit.
  bool fullDiskWritesZero = false;
  int failingStepBack = 0;    // 1-based count of the step back that fails (ESPIPE)
  bool failClose = false;     // the close fails (EIO) after a successful flush
  bool failSync = false;      // the flush to disk before a temporary's rename fails (EIO)
  std::size_t readPiece = 0;  // when non-zero, no read delivers more bytes than this
  std::uint64_t readableBytes = UINT64_MAX;  // input bytes delivered before a read fails (EIO)
  bool failPathIdentity = false;             // identifyPath fails (EIO) on an existing path
  // The commit of a temporary fails with this errno, as a rename refused by
  // the system; the temporary is thrown away, as such a commit leaves it.
  int commitError = 0;
  ReplacementCallFaults replacement;  // in the replacement's own calls
};

// The plan as a layer over the file system `below`, which the caller keeps
// alive: `files` does what the plan says and passes the rest on to `below`,
// so that the plan can lie over the system's files, memory files or
// another layer. While it passes on the opening of an output, its commit or
// its discard, `calls` wrap the replacement's own calls in use, as the plan
// says; they pass on what they let through to `callsBelow`.
struct FaultPlanFiles {
  FaultPlanFiles(const IoFaultPlan& plan, const FileSystem& below);
  FaultPlanFiles(const FaultPlanFiles&) = delete;
  FaultPlanFiles& operator=(const FaultPlanFiles&) = delete;

  IoFaultPlan plan;
  const FileSystem* below;
  std::uint64_t bytesWritten = 0;  // counted against plan.writableBytes
  std::uint64_t bytesRead = 0;     // counted against plan.readableBytes
  int stepBacks = 0;
  int zeroWrites = 0;  // writes answered with 0 by plan.fullDiskWritesZero
  bool interruptedLast = false;
  FileSystem files;
  ReplacementCalls calls;
  const ReplacementCalls* callsBelow = nullptr;
};

// Lays `plan` over the files in use for the life of a scope, and takes it
// away however the scope is left.
struct ScopedIoFaultPlan {
  explicit ScopedIoFaultPlan(const IoFaultPlan& plan)
      : layer(plan, currentFileSystem()), use(layer.files) {}
  ScopedIoFaultPlan(const ScopedIoFaultPlan&) = delete;
  ScopedIoFaultPlan& operator=(const ScopedIoFaultPlan&) = delete;
  FaultPlanFiles layer;
  ScopedFileSystem use;
};

}  // namespace qorven

#endif  // QORVEN_IO_FAULT_PLAN_H_
