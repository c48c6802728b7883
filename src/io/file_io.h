// The one layer through which qorven touches files: the output written in
// order with a relative step back, and the API list read in blocks.
//
// Every operation returns an integer status (IO_OK or IO_FAILED) and leaves
// errno describing a failure, so callers can both react and report; each
// file also keeps its failure's errno, so that a report made later, after
// other calls, still names it. Nothing here prints or exits.
//
// The output is buffered in user space: records are small and the list is
// copied name by name, so the layer gathers them into large writes. A failed
// write may therefore surface later, at a step back or at close; once one
// operation has failed the file stays failed and every later operation fails
// at once, so a caller that checks each status never reports success for a
// file that was not written in full.
//
// Every call reaches the files through one interface (io/file_system.h):
// the system's files, or memory files in a test, with the fault plan of
// io/fault_plan.h as a layer over either; the temporary is made the output,
// or thrown away, through it too.
#ifndef QORVEN_IO_FILE_IO_H_
#define QORVEN_IO_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "io/file_system.h"
#include "io/replacement.h"

namespace qorven {

constexpr int IO_OK = 0;
constexpr int IO_FAILED = 1;
constexpr int IO_MISSING = 2;  // the path names nothing
// From closeOutput: the complete temporary could not be renamed over the
// output (errno says why), or the output's entry was no longer the file
// that was to be replaced; either way the temporary is gone.
constexpr int IO_RENAME_FAILED = 3;
constexpr int IO_OUTPUT_CHANGED = 4;
// From openReplacingOutput: the output could only be written in place.
constexpr int IO_IN_PLACE_REFUSED = 5;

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
  int error = 0;  // errno of the last failure, kept for the caller
};

bool sameFile(const FileIdentity& a, const FileIdentity& b);

// The identity of what `path` names now, following links: IO_OK, IO_MISSING,
// or IO_FAILED with errno set.
int identifyPath(const char* path, FileIdentity* identity);
int identifyInput(const InputFile& in, FileIdentity* identity);

// How large a read of `in` needs to be, at most `largest`: a regular file
// shorter than that is read whole, and its end seen, with its size and one
// byte more; one that grows meanwhile only takes more reads. `regular`, when
// given, tells whether `in` is known to be a regular file.
std::size_t readSizeFor(const InputFile& in, std::size_t largest, bool* regular);

// Opens `path` for writing from scratch: a new temporary that replaces it at
// close, or the file itself where it cannot be replaced (io/replacement.h).
// On failure `out` stays closed, and `out.path` names what the failure is
// about: the output, or a temporary that could not be removed after it.
int openOutput(OutputFile& out, const char* path);

// Opens `path` for writing from scratch through a temporary only, for an
// output that is read while it is written: where the file could only be
// written in place, IO_IN_PLACE_REFUSED, `out` closed and the file as it
// was; else as openOutput.
int openReplacingOutput(OutputFile& out, const char* path);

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

// The same, where "-" names standard input: a copy of it, so that closing
// the input closes only the copy. (qorven takes "-" as a file's name.)
int openInputOrStandardInput(InputFile& in, const char* path);

// Reads up to `capacity` bytes; `*got` is 0 at the end of the file. A
// failure's errno stays in `in.error`, as an open's does.
int readSome(InputFile& in, std::uint8_t* buffer, std::size_t capacity, std::size_t* got);

void closeInput(InputFile& in);

}  // namespace qorven

#endif  // QORVEN_IO_FILE_IO_H_
