// The few calls through which the file layer reaches the operating
// system's files. platform_posix.cc implements them with the POSIX calls,
// platform_windows.cc with the Windows C runtime and Win32. Beside each,
// replacement_posix.cc and replacement_windows.cc implement the atomic
// replacement of io/replacement.h, the part that differs most between them.
// Everything above this header is the same on every platform, so a list
// gives the same bytes everywhere.
//
// Files are descriptors of the C runtime, opened in binary mode (Windows
// would otherwise turn "\n" into "\r\n" and stop reading at a Ctrl-Z) and
// not inherited by child processes. Each call returns what the system call
// it stands for returns, or -1 with errno set, Win32 errors included, so the
// layer above reacts to and reports a failure the same way everywhere.
#ifndef QORVEN_IO_PLATFORM_H_
#define QORVEN_IO_PLATFORM_H_

#include <cstddef>
#include <cstdint>

namespace qorven {

enum FileKind { FILE_REGULAR, FILE_DIRECTORY, FILE_FIFO, FILE_CHARACTER_DEVICE, FILE_OTHER };

// What a file is, and which one: two identities that are equal name one file.
// On POSIX the device and inode numbers, on Windows the volume serial number
// and the file index.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  FileKind kind = FILE_OTHER;
  std::uint64_t size = 0;  // of a regular file, when it was looked at
};

// A descriptor open for reading `path`.
int platformOpenRead(const char* path);

// A copy of standard input's descriptor, read as bytes: on Windows the C
// runtime would otherwise drop the CR of a CR LF and stop at a byte 26.
int platformOpenStandardInput();

// At most `count` bytes, as one read or write call; 0 from a read is the end
// of the file.
long long platformRead(int fd, void* buffer, std::size_t count);
long long platformWrite(int fd, const void* bytes, std::size_t count);

// Moves the position of `fd` back by `count` bytes (at most INT64_MAX).
int platformSeekBack(int fd, std::uint64_t count);

// Waits until what was written to `fd` is on the disk.
int platformFlushToDisk(int fd);

int platformClose(int fd);

// The identity of an open file, and of what `path` names now, following
// links; errno is ENOENT when the path names nothing. `identity` is written
// only on success.
int platformIdentifyFile(int fd, FileIdentity* identity);
int platformIdentifyPath(const char* path, FileIdentity* identity);

// The platform's text for errno value `error`, as UTF-8.
const char* platformErrorText(int error);

// Whether text shown to the user may be UTF-8: on POSIX, whether the locale
// that LC_ALL, LC_CTYPE or LANG names (the first one set and not empty, as
// setlocale reads them) has the UTF-8 character set; always on Windows, whose
// console is set to UTF-8 for the run.
bool platformLocaleIsUtf8();

}  // namespace qorven

#endif  // QORVEN_IO_PLATFORM_H_
