// The platform layer on Windows: descriptors of the C runtime in binary mode
// for the bytes, Win32 for what a path names and for the replacement, which
// MoveFileEx makes atomic on one volume.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "xdc/platform.h"
#include "xdc/replacement.h"

namespace qorven {

namespace {

// The C runtime counts the bytes of one read or write in an unsigned int; a
// larger request is cut here, which its caller sees as a short read or write.
constexpr std::size_t MOST_BYTES_PER_CALL = std::size_t{1} << 30;

unsigned int bytesPerCall(std::size_t count) {
  return static_cast<unsigned int>(count < MOST_BYTES_PER_CALL ? count : MOST_BYTES_PER_CALL);
}

// errno for the Win32 errors a file call can meet, so they read as the C
// runtime's own do; anything else is an input/output error.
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
    default:
      return EIO;
  }
}

int failWith(DWORD error) {
  errno = errnoOf(error);
  return -1;
}

bool isDirectory(const char* path) {
  DWORD attributes = ::GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The C runtime refuses to open a directory as "access denied"; POSIX says
// what it is, and so do the messages.
int opened(int fd, const char* path) {
  if (fd < 0 && errno == EACCES && isDirectory(path)) errno = EISDIR;
  return fd;
}

}  // namespace

int platformOpenRead(const char* path) {
  return opened(::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT), path);
}

int platformCreate(const char* path) {
  return opened(::_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE),
                path);
}

ssize_t platformRead(int fd, void* buffer, std::size_t count) {
  return ::_read(fd, buffer, bytesPerCall(count));
}

ssize_t platformWrite(int fd, const void* bytes, std::size_t count) {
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

// A handle that only asks about `path`, following links; directories too.
HANDLE openForQuestions(const char* path) {
  return ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

int platformIdentifyFile(int fd, FileIdentity* identity) {
  auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return -1;
  return identityOf(handle, identity);
}

int platformIdentifyPath(const char* path, FileIdentity* identity) {
  HANDLE handle = openForQuestions(path);
  if (handle == INVALID_HANDLE_VALUE) return failWith(::GetLastError());
  int status = identityOf(handle, identity);
  int error = errno;
  ::CloseHandle(handle);
  errno = error;
  return status;
}

const char* platformErrorText(int error) { return std::strerror(error); }

namespace {

constexpr const char* TEMPORARY_MARK = ".qorven-";
constexpr int TEMPORARY_ATTEMPTS = 100;
// Ctrl-C, Ctrl-Break and a termination request, as the C runtime delivers
// them; Windows has no SIGHUP, and closing the console ends the process
// without a signal.
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGBREAK, SIGTERM};
constexpr std::size_t SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

using SignalHandler = void (*)(int);

// What a signal handler must reach: it can use neither the heap nor the
// caller's objects, so the temporary's name is kept here while it exists.
char signalTemporary[PATH_MAX];
SignalHandler savedHandlers[SIGNAL_COUNT];
bool handlersInstalled[SIGNAL_COUNT];

extern "C" void removeTemporaryAndDie(int signal) {
  ::DeleteFileA(signalTemporary);
  // The C runtime has already put back the default action, which this
  // raise takes.
  std::raise(signal);
}

// Installs the cleanup for each signal that is not ignored: a signal that
// was ignored when the run started stays ignored.
void installCleanup(const char* temporary) {
  std::snprintf(signalTemporary, sizeof signalTemporary, "%s", temporary);
  for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) {
    SignalHandler previous = std::signal(CLEANUP_SIGNALS[i], removeTemporaryAndDie);
    handlersInstalled[i] = previous != SIG_ERR && previous != SIG_IGN;
    if (previous == SIG_IGN) std::signal(CLEANUP_SIGNALS[i], SIG_IGN);
    savedHandlers[i] = previous;
  }
}

void removeCleanup() {
  for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) {
    if (handlersInstalled[i]) std::signal(CLEANUP_SIGNALS[i], savedHandlers[i]);
    handlersInstalled[i] = false;
  }
  signalTemporary[0] = '\0';
}

int openInPlace(const char* path) { return platformCreate(path); }

// A name, such as "\\.\COM1", in the namespace of devices.
bool namesDevice(const char* path) {
  return (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
         path[2] == '.' && (path[3] == '\\' || path[3] == '/');
}

// Where the file name in `path` starts: after the last '/' or '\', or after
// the drive of a drive-relative "C:name".
std::size_t fileNameStart(const char* path) {
  std::size_t start = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '/' || path[i] == '\\' || (i == 1 && path[i] == ':')) start = i + 1;
  }
  return start;
}

// Six letters or digits that no other run is likely to pick now.
void fillUniqueTail(char* tail, unsigned attempt) {
  static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t value = ::GetTickCount64() * 0x9E3779B97F4A7C15u ^
                        std::uint64_t{::GetCurrentProcessId()} << 20 ^
                        attempt * 0xBF58476D1CE4E5B9u;
  for (int i = 0; i < 6; ++i) {
    tail[i] = LETTERS[value % (sizeof LETTERS - 1)];
    value /= sizeof LETTERS - 1;
    value ^= value << 13;
  }
  tail[6] = '\0';
}

// Creates ".<name>.qorven-XXXXXX" beside `target`, a name no file had:
// CREATE_NEW makes it ours. It is shared for deletion, so that a signal
// handler can remove it while it is open: Windows then deletes it as the
// process ends. -1 when none could be made.
int createTemporary(const char* target, char (&temporary)[PATH_MAX]) {
  std::size_t directory = fileNameStart(target);
  for (unsigned attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
    char tail[7];
    fillUniqueTail(tail, attempt);
    int length =
        std::snprintf(temporary, sizeof temporary, "%.*s.%s%s%s", static_cast<int>(directory),
                      target, target + directory, TEMPORARY_MARK, tail);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof temporary) return -1;
    HANDLE handle = ::CreateFileA(temporary, GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return failWith(error);
    }
    int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      ::CloseHandle(handle);
      ::DeleteFileA(temporary);
    }
    return fd;
  }
  return -1;
}

// Whether the temporary may stand in for what `path` names now: not for a
// device, a directory, a file with more than one hard link (every name must
// see the new bytes), a link (it stays a link, written through) or a
// read-only file (which stays as it is, refused). -1 with errno set when
// the path cannot be examined for a reason other than not existing.
int chooseTarget(const char* path, bool* replaceable) {
  *replaceable = false;
  if (path[0] == '\0' || namesDevice(path)) return 0;
  HANDLE handle = openForQuestions(path);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return failWith(error);
    *replaceable = true;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION information;
  bool disk =
      ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &information);
  ::CloseHandle(handle);
  if (!disk) return 0;
  DWORD own = ::GetFileAttributesA(path);
  constexpr DWORD KEPT = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                         FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  *replaceable = information.nNumberOfLinks == 1 && own != INVALID_FILE_ATTRIBUTES &&
                 ((information.dwFileAttributes | own) & KEPT) == 0;
  return 0;
}

}  // namespace

int openReplacement(Replacement& replacement, const char* path) {
  replacement = Replacement{};
  bool replaceable = false;
  if (chooseTarget(path, &replaceable) != 0) return -1;
  if (!replaceable || std::strlen(path) >= PATH_MAX) return openInPlace(path);
  char temporary[PATH_MAX];
  int fd = createTemporary(path, temporary);
  if (fd < 0) return openInPlace(path);
  std::memcpy(replacement.temporaryPath, temporary, sizeof temporary);
  std::snprintf(replacement.targetPath, sizeof replacement.targetPath, "%s", path);
  installCleanup(temporary);
  return fd;
}

int commitReplacement(Replacement& replacement) {
  if (replacement.temporaryPath[0] == '\0') return 0;
  int status = 0;
  int error = 0;
  if (!::MoveFileExA(replacement.temporaryPath, replacement.targetPath,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    status = failWith(::GetLastError());
    error = errno;
    ::DeleteFileA(replacement.temporaryPath);
  }
  removeCleanup();
  replacement = Replacement{};
  errno = error;
  return status;
}

void discardReplacement(Replacement& replacement) {
  if (replacement.temporaryPath[0] == '\0') return;
  ::DeleteFileA(replacement.temporaryPath);
  removeCleanup();
  replacement = Replacement{};
}

}  // namespace qorven
