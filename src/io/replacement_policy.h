// The one decision behind io/replacement.h: whether an output is written
// through a temporary that takes its place at the end, written in place, or
// refused, made from what the output's path names. The POSIX replacement,
// the Windows replacement and the memory files (io/memory_files.h) all ask
// it, so that a test of the decision in memory holds for the system's files
// too; what differs between them is only how each learns the facts and
// carries out the way, and the few ways a platform keeps on purpose, which
// it gives as facts of its own (PlatformWays).
#ifndef QORVEN_IO_REPLACEMENT_POLICY_H_
#define QORVEN_IO_REPLACEMENT_POLICY_H_

#include <cerrno>

namespace qorven {

// What the output's path names, through any symbolic link.
enum OutputEntry {
  OUTPUT_MISSING,        // nothing: the output is a new file
  OUTPUT_REGULAR,        // a regular file the run may open for writing
  OUTPUT_DANGLING_LINK,  // a symbolic link to nothing: the plain open makes its target
  OUTPUT_NOT_REGULAR,    // a device, a FIFO, a socket, anything named under /dev
};

// Where a platform keeps a way of its own on purpose. POSIX has none of
// them; Windows has all three.
struct PlatformWays {
  // A link is written through in place: its target is never replaced.
  bool linkWrittenThrough = false;
  // A temporary that cannot be made, for whatever reason, leaves the output
  // written in place rather than the run refused.
  bool inPlaceWithoutTemporary = false;
  // A file marked read-only is refused, as opening it for writing is, even
  // where that open would succeed (a run with every privilege).
  bool readOnlyRefused = false;
};

constexpr PlatformWays POSIX_WAYS{};
constexpr PlatformWays WINDOWS_WAYS{true, true, true};

struct OutputFacts {
  OutputEntry entry = OUTPUT_MISSING;
  bool throughLink = false;  // the path is a symbolic link to the file
  // Through a link: the directory entry of the file it leads to was found,
  // and held to be that file, so a temporary can be put in its place there.
  bool entryFound = true;
  bool severalLinks = false;         // the regular file has more than one hard link
  bool appendOnlyDirectory = false;  // no name in the directory can ever be replaced
  bool mountPoint = false;           // the file is mounted there (bind-mounted)
  bool readOnly = false;  // the file is marked read-only (Windows' attribute)
  PlatformWays platform = POSIX_WAYS;
};

enum OutputWay {
  OUTPUT_BY_TEMPORARY,  // a new file beside the output takes its place at the commit
  OUTPUT_IN_PLACE,      // the output itself is emptied and written, as the plain open would
  OUTPUT_REFUSED,       // the run fails and the output stays as it was
};

// The way for an output, before anything is made. A temporary replaces
// what it can replace without changing what users of the file rely on:
// a missing or regular file, with one name, in a directory where names can
// be replaced, itself no mount. Every other kind of entry keeps its
// identity: a device or FIFO, every name of a file with several links, a
// link's target made new. A platform's own ways come first: a read-only
// file it refuses, a link it writes through.
OutputWay chooseOutputWay(const OutputFacts& facts);

// The way once the temporary could not be made, or not given the replaced
// file's owner, group, mode and attributes; `refusedByPermission` when the
// system refused that by permission (a directory that takes no new file, a
// file of another user's). Only an existing file that the run may write is
// then written in place: replacing it would change who has access. Any
// other failure refuses the run, unless the platform writes in place
// whatever the reason.
OutputWay wayWithoutTemporary(const OutputFacts& facts, bool refusedByPermission);

// Whether the rename that refuses to replace failed with `error` only
// because the system or the file system has none (a new output is then
// committed by a link to its name), as on the disk so in memory.
inline bool noReplaceUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace qorven

#endif  // QORVEN_IO_REPLACEMENT_POLICY_H_
