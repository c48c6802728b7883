// The one layer through which qorven touches files: the output written in
// order with a relative step back, and the API list read in blocks.
//
// Every operation returns an integer status (IO_OK or IO_FAILED) and leaves
// errno describing a failure, so callers can both react and report. Nothing
// here prints or exits.
//
// The output is buffered in user space: records are small and the list is
// copied name by name, so the layer gathers them into large writes. A failed
// write may therefore surface later, at a step back or at close; once one
// operation has failed the file stays failed and every later operation fails
// at once, so a caller that checks each status never reports success for a
// file that was not written in full.
//
// Test seam: a fault plan makes the layer behave as a full disk after a given
// number of bytes, refuse the Nth step back, fail the flush to disk or the
// close, deliver reads in short pieces or fail a read part-way, fail the
// making of a temporary or run a hook just before its rename, and a set of
// memory files can stand in for the disk.
#ifndef QORVEN_XDC_FILE_IO_H_
#define QORVEN_XDC_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "xdc/file_system.h"
#include "xdc/replacement.h"

namespace qorven {

constexpr int IO_OK = 0;
constexpr int IO_FAILED = 1;
constexpr int IO_MISSING = 2;  // the path names nothing
// From closeOutput: the complete temporary could not be renamed over the
// output (errno says why), or the output's entry was no longer the file
// that was to be replaced; either way the temporary is gone.
constexpr int IO_RENAME_FAILED = 3;
constexpr int IO_OUTPUT_CHANGED = 4;

// Large enough that a list is copied in few system calls, small enough that
// the process stays within a few hundred KiB whatever the list's size. The
// buffer belongs to the open file, on the heap, so a run's stack stays small
// and every run has its own.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 128 * 1024;
constexpr std::size_t INPUT_BUFFER_SIZE = 128 * 1024;

// The heap through malloc rather than new: the command then needs no C++
// runtime library to be loaded, which keeps a small run small.
struct FreeBuffer {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

struct OutputFile {
  int fd = -1;
  const char* path = nullptr;  // as it was opened, to name it in a message
  bool failed = false;
  int savedErrno = 0;  // errno of the first failure, kept for the caller
  std::size_t buffered = 0;
  std::unique_ptr<std::uint8_t[], FreeBuffer> buffer{
      static_cast<std::uint8_t*>(std::malloc(OUTPUT_BUFFER_SIZE))};
  Replacement replacement;  // the temporary the bytes go to, if any
};

struct InputFile {
  int fd = -1;
};

bool sameFile(const FileIdentity& a, const FileIdentity& b);

// The identity of what `path` names now, following links: IO_OK, IO_MISSING,
// or IO_FAILED with errno set.
int identifyPath(const char* path, FileIdentity* identity);
int identifyInput(const InputFile& in, FileIdentity* identity);

// Opens `path` for writing from scratch: a new temporary that replaces it at
// close, or the file itself where it cannot be replaced (xdc/replacement.h).
// On failure `out` stays closed.
int openOutput(OutputFile& out, const char* path);

// Appends `count` bytes at the current position. Small counts are gathered
// in the buffer; a large one (16 KiB or more) goes to the file straight from
// `bytes`, after what is buffered, so a bulk copier that made its bytes in
// memory of its own saves a copy of each.
int writeAll(OutputFile& out, const void* bytes, std::size_t count);

// Moves the position `count` bytes back from where it stands now; what lies
// after the new position stays in the file and is overwritten by later writes.
int stepBack(OutputFile& out, std::uint64_t count);

// Flushes, closes and puts the file in place; a write that fails only here
// is a failure of the file, and leaves no temporary behind. IO_OK,
// IO_FAILED, IO_RENAME_FAILED or IO_OUTPUT_CHANGED.
int closeOutput(OutputFile& out);

// Closes without flushing and removes the temporary, after a failure.
void abandonOutput(OutputFile& out);

int openInput(InputFile& in, const char* path);

// Reads up to `capacity` bytes; `*got` is 0 at the end of the file.
int readSome(InputFile& in, std::uint8_t* buffer, std::size_t capacity, std::size_t* got);

void closeInput(InputFile& in);

// What the test seam makes go wrong. The default plan makes nothing fail.
struct IoFaultPlan {
  // Every system call is first interrupted once (EINTR), as by a signal.
  bool interruptEachCall = false;
  std::size_t writePiece = 0;  // when non-zero, no write takes more bytes than this
  // Output bytes accepted before writes fail as on a full disk (ENOSPC); a
  // write that crosses the limit is cut short at it first.
  std::uint64_t writableBytes = UINT64_MAX;
  int failingStepBack = 0;    // 1-based count of the step back that fails (ESPIPE)
  bool failClose = false;     // the close fails (EIO) after a successful flush
  bool failSync = false;      // the flush to disk before a temporary's rename fails (EIO)
  std::size_t readPiece = 0;  // when non-zero, no read delivers more bytes than this
  std::uint64_t readableBytes = UINT64_MAX;  // input bytes delivered before a read fails (EIO)
  bool failPathIdentity = false;             // identifyPath fails (EIO) on an existing path
  ReplacementFaults replacement;             // the temporary's own (xdc/replacement.h)
};

// Installs `plan` and restarts its counters; pass IoFaultPlan{} to clear it.
void setIoFaultPlan(const IoFaultPlan& plan);

// Installs a plan for the life of a scope, and clears it however the scope
// is left.
struct ScopedIoFaultPlan {
  explicit ScopedIoFaultPlan(const IoFaultPlan& plan) { setIoFaultPlan(plan); }
  ~ScopedIoFaultPlan() { setIoFaultPlan(IoFaultPlan{}); }
  ScopedIoFaultPlan(const ScopedIoFaultPlan&) = delete;
  ScopedIoFaultPlan& operator=(const ScopedIoFaultPlan&) = delete;
};

}  // namespace qorven

#endif  // QORVEN_XDC_FILE_IO_H_
