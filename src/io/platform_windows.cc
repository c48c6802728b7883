// The platform layer on Windows: descriptors of the C runtime in binary mode
// for the bytes, Win32 for what a path names. The replacement is in
// replacement_windows.cc, and the commands' wide entry in
// command_entry_windows.cc.
//
// Every path above this layer is UTF-8, as on every other platform; here it
// becomes UTF-16 for the wide calls, so that any name a volume can hold can
// be read and written whatever the ANSI code page. A path too long for the
// old 260-character limit is made absolute and given the "\\?\" prefix.
#include "io/platform_windows.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "io/platform.h"
#include "text/utf16.h"

namespace qorven {

namespace {

// The C runtime counts the bytes of one read or write in an unsigned int; a
// larger request is cut here, which its caller sees as a short read or write.
constexpr std::size_t MOST_BYTES_PER_CALL = std::size_t{1} << 30;

unsigned int bytesPerCall(std::size_t count) {
  return static_cast<unsigned int>(count < MOST_BYTES_PER_CALL ? count : MOST_BYTES_PER_CALL);
}

// A Win32 error with no errno of its own travels as errno WIN32_ERRNO_BASE
// plus its code, so that its reason, in the system's own words, reaches the
// message: a failed replacement says why it failed.
constexpr int WIN32_ERRNO_BASE = 0x10000;

// errno for the Win32 errors a file call can meet, so they read as the C
// runtime's own do; anything else keeps its Win32 code.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;
    default:
      return error <= 0xFFFF ? WIN32_ERRNO_BASE + static_cast<int>(error) : EIO;
  }
}

}  // namespace

int failWith(DWORD error) {
  errno = errnoOf(error);
  return -1;
}

namespace {

// Below this many units a path goes to the system as it is; from here on
// it takes the "\\?\" form, which lifts the 260-unit limit (the limit
// of a directory is 248).
constexpr std::size_t SHORT_PATH_UNITS = 240;

bool startsWith(const wchar_t* text, const wchar_t* prefix) {
  return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

}  // namespace

int widePath(const char* path, WidePath& wide) {
  if (utf8ToUtf16(path, wide.text, WIDE_PATH_UNITS) != 0) return -1;
  std::size_t length = std::wcslen(wide.text);
  if (length < SHORT_PATH_UNITS || startsWith(wide.text, L"\\\\?\\") ||
      startsWith(wide.text, L"\\\\.\\")) {
    return 0;
  }
  static WidePath full;  // the process runs one call at a time
  DWORD got = ::GetFullPathNameW(wide.text, WIDE_PATH_UNITS, full.text, nullptr);
  if (got == 0) return failWith(::GetLastError());
  bool unc = startsWith(full.text, L"\\\\");
  const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
  const wchar_t* rest = unc ? full.text + 1 : full.text;
  if (got + 8 >= WIDE_PATH_UNITS) return errno = ENAMETOOLONG, -1;
  std::swprintf(wide.text, WIDE_PATH_UNITS, L"%ls%ls", prefix, rest);
  return 0;
}

namespace {

bool isDirectory(const WidePath& path) {
  DWORD attributes = ::GetFileAttributesW(path.text);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The C runtime refuses to open a directory as "access denied"; POSIX says
// what it is, and so do the messages.
int opened(int fd, const WidePath& path) {
  if (fd < 0 && errno == EACCES && isDirectory(path)) errno = EISDIR;
  return fd;
}

}  // namespace

int platformOpenRead(const char* path) {
  WidePath wide;
  if (widePath(path, wide) != 0) return -1;
  return opened(::_wopen(wide.text, _O_RDONLY | _O_BINARY | _O_NOINHERIT), wide);
}

int platformOpenStandardInput() {
  int fd = ::_dup(0);
  if (fd >= 0) ::_setmode(fd, _O_BINARY);
  return fd;
}

int createFile(const char* path) {
  WidePath wide;
  if (widePath(path, wide) != 0) return -1;
  return opened(::_wopen(wide.text, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE),
                wide);
}

long long platformRead(int fd, void* buffer, std::size_t count) {
  return ::_read(fd, buffer, bytesPerCall(count));
}

long long platformWrite(int fd, const void* bytes, std::size_t count) {
  return ::_write(fd, bytes, bytesPerCall(count));
}

int platformSeekBack(int fd, std::uint64_t count) {
  // The C runtime "seeks" on a pipe or a device and reports no error, or
  // EINVAL; a position exists only in a file on a disk.
  if (::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) != FILE_TYPE_DISK) {
    errno = ESPIPE;
    return -1;
  }
  return ::_lseeki64(fd, -static_cast<__int64>(count), SEEK_CUR) < 0 ? -1 : 0;
}

int platformFlushToDisk(int fd) { return ::_commit(fd); }

int platformClose(int fd) { return ::_close(fd); }

namespace {

// A pipe or a device has no file index; its handle stands in, so that it is
// never taken for another file.
int identityOf(HANDLE handle, FileIdentity* identity) {
  FileIdentity found;
  DWORD type = ::GetFileType(handle);
  if (type == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(handle, &information)) return failWith(::GetLastError());
    found.device = information.dwVolumeSerialNumber;
    found.file = std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
    bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    found.kind = directory ? FILE_DIRECTORY : FILE_REGULAR;
    found.size = std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
  } else {
    found.device = UINT64_MAX;
    found.file = reinterpret_cast<std::uintptr_t>(handle);
    found.kind = type == FILE_TYPE_CHAR   ? FILE_CHARACTER_DEVICE
                 : type == FILE_TYPE_PIPE ? FILE_FIFO
                                          : FILE_OTHER;
  }
  *identity = found;
  return 0;
}

}  // namespace

HANDLE openForQuestions(const WidePath& path) {
  return ::CreateFileW(path.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

int platformIdentifyFile(int fd, FileIdentity* identity) {
  auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return -1;
  return identityOf(handle, identity);
}

int platformIdentifyPath(const char* path, FileIdentity* identity) {
  WidePath wide;
  if (widePath(path, wide) != 0) return -1;
  HANDLE handle = openForQuestions(wide);
  if (handle == INVALID_HANDLE_VALUE) return failWith(::GetLastError());
  int status = identityOf(handle, identity);
  int error = errno;
  ::CloseHandle(handle);
  errno = error;
  return status;
}

// The C runtime's text for its own errno values is English ASCII, which is
// UTF-8 as it is; a Win32 error is said in the system's words, which may
// be in any language, so they are asked for as UTF-16 and given as UTF-8.
const char* platformErrorText(int error) {
  if (error < WIN32_ERRNO_BASE) return std::strerror(error);
  static char text[1024];
  wchar_t wide[512];
  auto code = static_cast<DWORD>(error - WIN32_ERRNO_BASE);
  DWORD units = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, wide, sizeof wide / sizeof wide[0], nullptr);
  // The system's sentences end in a full stop and a line end; errno texts
  // have neither, and the message adds its own line end.
  while (units > 0 && (wide[units - 1] == L'\r' || wide[units - 1] == L'\n' ||
                       wide[units - 1] == L' ' || wide[units - 1] == L'.')) {
    --units;
  }
  if (units == 0 || utf16ToUtf8(wide, units, text, sizeof text) <= 0) {
    std::snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(code));
  }
  return text;
}

}  // namespace qorven
