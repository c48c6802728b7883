// How an output file is replaced without ever being half-written: the bytes
// go to a new temporary file beside it, ".<name>.qorven-XXXXXX" in the same
// directory (a long name cut so that the temporary's stays within the file
// system's limit), which is renamed over the output only once it is
// complete; a new output takes its name only if nothing took it meanwhile.
// A failed run, or one ended by any signal whose default action
// ends a process, removes the temporary and leaves an existing output as
// it was; after SIGKILL or a power cut at most the temporary is left, never
// a partial output. A signal that arrives while the temporary is renamed
// over the output is dropped when the rename succeeds: the file is in place,
// and from then on every terminating signal is ignored until the run ends,
// so a run that replaced the file ends with status 0 whenever it is sent.
//
// On POSIX the output is examined once, without following it, through a
// descriptor of its directory; the temporary is made and renamed through
// that same descriptor. A replaced file must be one the run could open for
// writing, as the plain open would; the temporary gets its owner and group,
// its permission bits less setuid and setgid, its extended attributes and
// ACL (not file capabilities; trusted.* only for root, to whom alone the
// system shows them), all taken from the file itself, and just
// before the rename the entry must still name that file, or the run fails
// and leaves it alone. Where there was no output, the temporary is renamed
// without replacing (RENAME_NOREPLACE), or, where the file system has no
// such rename, linked to the name and then removed: a file, link or
// directory someone else made there during the run is left as it is, and
// the run fails as for a replaced output. A symbolic link stays a link: the kernel follows it,
// by its own rules, and the file it opens is what is replaced, in its own
// directory, found through /proc/self/fd, or without /proc by reading the
// links one at a time, and held to the same inode (where it cannot be found
// so, as when a link changes meanwhile, the file is written in place). A temporary that
// cannot be made or given those attributes fails the run, with the old
// output byte for byte as it was.
//
// Where replacing would change what users rely on, the output is written in
// place instead, through the plain open (the decision is written once, as
// code, in io/replacement_policy.h; replacement_posix.cc takes it): a path
// that is not a regular file (a device, a FIFO, anything under /dev), a
// file with more than one hard link (every name must see the new bytes), a
// dangling symbolic link (its target is created), a writable file in a
// directory that refuses new files by permission (EACCES, EPERM, EROFS),
// and a writable file whose owner or group the run may not give the
// temporary (a file of another user's): replacing either would change who
// has access; a directory that is append-only, and an output that is a
// mount point (a bind-mounted file), where no temporary could take the
// file's place. A regular file written in place is locked (flock, or an
// fcntl lock where the file system offers no flock) before it is emptied,
// so runs on it take turns; where no lock can be taken the run refuses
// (ENOLCK) and leaves the file as it was. Past the file-size limit its
// write fails and is reported.
//
// On Windows (platform_windows.cc) the temporary, its directory found after
// the last '/' or '\\', takes the output's place through ReplaceFileW, which
// keeps the replaced file's security descriptor, attributes (hidden, system,
// archive...) and creation time, while the name still holds the file it
// examined at the start; a new output is a rename by MoveFileExW that
// replaces nothing. Another file at the name is left as it is, and the
// commit returns REPLACEMENT_CHANGED.
// Ctrl-C, Ctrl-Break and SIGTERM remove the temporary. The output is written
// in place there for a device, a directory, a file with more than one hard
// link and a link; a read-only output is refused as opening it for writing
// is, and left as it was. A failed replacement fails the run with the
// system's reason, the old output as it was and no temporary left. Paths
// are UTF-8 and reach the system as UTF-16, in the "\\?\" form when they
// are longer than the old 260-character limit.
#ifndef QORVEN_IO_REPLACEMENT_H_
#define QORVEN_IO_REPLACEMENT_H_

#include <climits>
#include <cstddef>
#include <cstdint>

namespace qorven {

#ifdef _WIN32
// PATH_MAX is 260 there, yet a path may have up to 32,767 UTF-16 units.
constexpr std::size_t REPLACEMENT_PATH_SIZE = 32768;
#else
constexpr std::size_t REPLACEMENT_PATH_SIZE = PATH_MAX;
#endif

// Fixed arrays rather than strings: the command needs no C++ runtime library
// to be loaded, which keeps a small run small.
struct Replacement {
  // Empty when the output is written in place. On POSIX both are names in
  // `directory`; on Windows, paths.
  char temporaryPath[REPLACEMENT_PATH_SIZE] = "";
  char targetPath[REPLACEMENT_PATH_SIZE] = "";  // what the temporary is renamed to
  int directory = -1;                           // POSIX: a descriptor of their directory
  // Whether the output named a file when the run began. On POSIX that file
  // is the one the temporary took its attributes from, which the target
  // must still be at the rename; held open until then, so that its inode
  // number cannot pass to another file meanwhile. Where it named none, the
  // rename replaces nothing, on POSIX and on Windows.
  bool replacesExisting = false;
  int replaced = -1;
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  // POSIX: a regular file written in place, held open until the commit,
  // which fails when the file has no name left by then.
  int inPlace = -1;
  // After an open that failed: the temporary that could not be removed,
  // named as the output is (its directory's path, then its name), for the
  // message; else empty.
  char leftBehind[REPLACEMENT_PATH_SIZE] = "";
  // Only a temporary may take the bytes: where the output would be written
  // in place, the open is refused instead and `inPlaceRefused` set. For an
  // output that is read while its new bytes are made (a list written again
  // from itself), which the way in place would empty before it is read.
  // Kept when the replacement is opened and ended.
  bool temporaryOnly = false;
  bool inPlaceRefused = false;
};

// Every field back to none: how each replacement starts and ends. One copy
// of a replacement that is none, rather than one made anew each time and
// copied.
inline void startAnew(Replacement& replacement) {
  bool temporaryOnly = replacement.temporaryOnly;
  static constexpr Replacement NONE{};
  replacement = NONE;
  replacement.temporaryOnly = temporaryOnly;
}

// Whether the way in place is refused to `replacement`; when it is, says so
// in it.
inline bool refusesInPlace(Replacement& replacement) {
  if (replacement.temporaryOnly) replacement.inPlaceRefused = true;
  return replacement.temporaryOnly;
}

// What commitReplacement returns when the output's entry no longer names
// the file that was to be replaced, or, for a new output, names anything.
constexpr int REPLACEMENT_CHANGED = -2;

// Opens the file that the bytes for `path` go to, and returns its
// descriptor, or -1 with errno set. Fills `replacement` when that file is a
// temporary.
int openReplacement(Replacement& replacement, const char* path);

// Makes the complete temporary the output; 0, REPLACEMENT_CHANGED, or -1
// with errno set. The temporary is removed unless it became the output.
int commitReplacement(Replacement& replacement);

// Removes the temporary, if any.
void discardReplacement(Replacement& replacement);

// Puts back the actions of the signals that a committed replacement left
// ignored until the process ends: for a run that goes on to other work once
// its file is in place (xdclint --fix, which checks and replaces one list
// after another, and stays interruptible), and for a process that runs the
// command more than once (a test), so that each run, and each child, starts
// as the first.
void restoreSignalsAfterCommit();

}  // namespace qorven

#endif  // QORVEN_IO_REPLACEMENT_H_
