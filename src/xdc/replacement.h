// How an output file is replaced without ever being half-written: the bytes
// go to a new temporary file beside it, ".<name>.qorven-XXXXXX" in the same
// directory, which is renamed over the output only once it is complete. A
// failed or interrupted run (SIGINT, SIGTERM, SIGHUP) removes the temporary
// and leaves an existing output as it was; after SIGKILL or a power cut at
// most the temporary is left, never a partial output.
//
// Where replacing would change what users rely on, the output is written in
// place instead: a path that is not a regular file (a device, a FIFO,
// anything under /dev), a file with more than one hard link (every name
// must see the new bytes), a file whose owner or group the run cannot give
// the temporary, a dangling symbolic link, and a directory where no
// temporary can be made. A symbolic link stays a link: its target is
// replaced.
//
// On Windows (platform_windows.cc) the temporary, its directory found after
// the last '/' or '\\', takes the output's place through ReplaceFileW, which
// keeps the replaced file's security descriptor, attributes (hidden, system,
// archive...) and creation time; a new output is a rename by MoveFileExW.
// Ctrl-C, Ctrl-Break and SIGTERM remove the temporary. The output is written
// in place there for a device, a directory, a file with more than one hard
// link and a link; a read-only output is refused as opening it for writing
// is, and left as it was. A failed replacement fails the run with the
// system's reason, the old output as it was and no temporary left. Paths
// are UTF-8 and reach the system as UTF-16, in the "\\?\" form when they
// are longer than the old 260-character limit.
#ifndef QORVEN_XDC_REPLACEMENT_H_
#define QORVEN_XDC_REPLACEMENT_H_

#include <climits>
#include <cstddef>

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
  char temporaryPath[REPLACEMENT_PATH_SIZE] = "";  // empty when the output is written in place
  char targetPath[REPLACEMENT_PATH_SIZE] = "";     // what the temporary is renamed to
};

// Opens the file that the bytes for `path` go to, and returns its
// descriptor, or -1 with errno set. Fills `replacement` when that file is a
// temporary.
int openReplacement(Replacement& replacement, const char* path);

// Makes the complete temporary the output; 0, or -1 with errno set (the
// temporary is removed then).
int commitReplacement(Replacement& replacement);

// Removes the temporary, if any.
void discardReplacement(Replacement& replacement);

}  // namespace qorven

#endif  // QORVEN_XDC_REPLACEMENT_H_
