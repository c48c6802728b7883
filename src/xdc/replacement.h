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
// On Windows (platform_windows.cc) the temporary is renamed over the output
// with MoveFileEx, its directory found after the last '/' or '\\'; Ctrl-C,
// Ctrl-Break and SIGTERM remove it. The output is written in place there for
// a device, a directory, a file with more than one hard link and a link; a
// read-only output is left alone and the run fails. A replaced file takes
// the permissions a new file gets in its directory.
#ifndef QORVEN_XDC_REPLACEMENT_H_
#define QORVEN_XDC_REPLACEMENT_H_

#include <climits>

namespace qorven {

// Fixed arrays rather than strings: the command needs no C++ runtime library
// to be loaded, which keeps a small run small.
struct Replacement {
  char temporaryPath[PATH_MAX] = "";  // empty when the output is written in place
  char targetPath[PATH_MAX] = "";     // what the temporary is renamed to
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
