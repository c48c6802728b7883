// The platform layer on Windows: descriptors of the C runtime in binary mode
// for the bytes, Win32 for what a path names and for the replacement, which
// ReplaceFileW and MoveFileExW make atomic on one volume.
//
// Every path above this layer is UTF-8, as on every other platform; here it
// becomes UTF-16 for the wide calls, so that any name a volume can hold can
// be read and written whatever the ANSI code page. A path too long for the
// old 260-character limit is made absolute and given the "\\?\" prefix.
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
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "io/platform.h"
#include "io/replacement.h"
#include "io/utf8.h"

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

int failWith(DWORD error) {
  errno = errnoOf(error);
  return -1;
}

// The longest path Windows takes, in UTF-16 units, with its terminator.
constexpr std::size_t WIDE_PATH_UNITS = 32768;
// Below this many units a path goes to the system as it is; from here on
// it takes the "\\?\" form, which lifts the 260-unit limit (the limit
// of a directory is 248).
constexpr std::size_t SHORT_PATH_UNITS = 240;

struct WidePath {
  wchar_t text[WIDE_PATH_UNITS];
};

// `path`, UTF-8, as UTF-16 in `wide`. 0, or -1 with errno EILSEQ for bytes
// that are no UTF-8 (overlong forms and surrogates included) and
// ENAMETOOLONG for a path that does not fit.
int decodeUtf8(const char* path, wchar_t* wide, std::size_t units) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path);
  std::size_t count = std::strlen(path);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count;) {
    std::uint32_t code = 0;
    std::size_t length = utf8SequenceLength(bytes + i, count - i, &code);
    if (length == 0) return errno = EILSEQ, -1;
    i += length;
    if (at + (code >= 0x10000 ? 2 : 1) >= units) return errno = ENAMETOOLONG, -1;
    if (code >= 0x10000) {
      code -= 0x10000;
      wide[at++] = static_cast<wchar_t>(0xD800 + (code >> 10));
      wide[at++] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      wide[at++] = static_cast<wchar_t>(code);
    }
  }
  wide[at] = L'\0';
  return 0;
}

bool startsWith(const wchar_t* text, const wchar_t* prefix) {
  return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

// `path` as the wide calls take it: UTF-16, and in the "\\?\" form when
// it is long, made absolute first since that form takes no "." or "..".
int widePath(const char* path, WidePath& wide) {
  if (decodeUtf8(path, wide.text, WIDE_PATH_UNITS) != 0) return -1;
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

// A descriptor open for writing `path`, created or truncated.
static int createFile(const char* path) {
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

// A handle that only asks about `path`, following links; directories too.
HANDLE openForQuestions(const WidePath& path) {
  return ::CreateFileW(path.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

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

namespace {

// UTF-16 as UTF-8 into `out` of `size` bytes, cut at a whole character when
// it does not fit. The number of bytes, or -1 at an unpaired surrogate.
int encodeUtf8(const wchar_t* wide, std::size_t units, char* out, std::size_t size) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(wide[i]);
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units &&
        static_cast<std::uint16_t>(wide[i + 1]) >= 0xDC00 &&
        static_cast<std::uint16_t>(wide[i + 1]) < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint16_t>(wide[++i]) - 0xDC00);
    } else if (code >= 0xD800 && code < 0xE000) {
      return -1;
    }
    std::size_t length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    if (out == nullptr) {
      at += length;
      continue;
    }
    if (at + length >= size) break;
    if (length == 1) {
      out[at++] = static_cast<char>(code);
      continue;
    }
    static constexpr unsigned LEAD[] = {0, 0, 0xC0, 0xE0, 0xF0};
    out[at++] = static_cast<char>(LEAD[length] | code >> (6 * (length - 1)));
    for (std::size_t k = length - 1; k-- > 0;) {
      out[at++] = static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F));
    }
  }
  if (out != nullptr && size > 0) out[at] = '\0';
  return static_cast<int>(at);
}

}  // namespace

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
  if (units == 0 || encodeUtf8(wide, units, text, sizeof text) <= 0) {
    std::snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(code));
  }
  return text;
}

namespace {

// The arguments as UTF-8, in memory that lasts for the whole run. -1, with
// the index of the first argument that is no valid UTF-16 in
// `unconvertible`, or with errno ENOMEM and `unconvertible` at -1.
int utf8Arguments(int argc, wchar_t* wide[], char*** utf8, int* unconvertible) {
  *unconvertible = -1;
  std::size_t bytes = 0;
  for (int i = 0; i < argc; ++i) {
    int length = encodeUtf8(wide[i], std::wcslen(wide[i]), nullptr, 0);
    if (length < 0) {
      *unconvertible = i;
      return -1;
    }
    bytes += static_cast<std::size_t>(length) + 1;
  }
  // Kept for the whole run, as the system's own argument vector is.
  auto** vector =
      static_cast<char**>(std::malloc(sizeof(char*) * static_cast<std::size_t>(argc + 1)));
  auto* text = static_cast<char*>(std::malloc(bytes > 0 ? bytes : 1));
  if (vector == nullptr || text == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  for (int i = 0; i < argc; ++i) {
    vector[i] = text;
    std::size_t units = std::wcslen(wide[i]);
    text += encodeUtf8(wide[i], units, text, 4 * units + 1) + 1;
  }
  vector[argc] = nullptr;
  *utf8 = vector;
  return 0;
}

UINT savedConsolePage = 0;

extern "C" void restoreConsolePage() { ::SetConsoleOutputCP(savedConsolePage); }

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

// The commands' text is UTF-8: a console is told to read it so for the
// length of the run, so that every name shows as typed.
void startConsole() {
  if (!isConsole(STD_OUTPUT_HANDLE) && !isConsole(STD_ERROR_HANDLE)) return;
  savedConsolePage = ::GetConsoleOutputCP();
  if (savedConsolePage == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
  std::atexit(restoreConsolePage);
}

}  // namespace

int platformRunCommand(int argc, wchar_t* wide[], const CommandEntry& entry) {
  startConsole();
  Console console{stdout, stderr};
  char** argv = nullptr;
  int unconvertible = -1;
  if (utf8Arguments(argc, wide, &argv, &unconvertible) != 0) {
    if (unconvertible < 0) {
      printSystemError(console, "", errno);
    } else {
      std::fprintf(entry.refusalOnOutput ? stdout : stderr, entry.refusal, unconvertible);
    }
    return entry.refusalStatus;
  }
  return entry.run(argc, argv, console);
}

namespace {

constexpr const char* TEMPORARY_MARK = ".qorven-";
constexpr int TEMPORARY_ATTEMPTS = 100;
// The bytes of the output's own name that the temporary's name repeats: the
// whole of it stays within a volume's 255 units for a name.
constexpr int TEMPORARY_NAME_BYTES = 200;
// Ctrl-C, Ctrl-Break and a termination request, as the C runtime delivers
// them; Windows has no SIGHUP, and closing the console ends the process
// without a signal.
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGBREAK, SIGTERM};
constexpr std::size_t SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

using SignalHandler = void (*)(int);

// What a signal handler must reach: it can use neither the heap nor the
// caller's objects, so the temporary's name is kept here while it exists,
// already in the form DeleteFileW takes.
WidePath signalTemporary;
SignalHandler savedHandlers[SIGNAL_COUNT];
bool handlersInstalled[SIGNAL_COUNT];

extern "C" void removeTemporaryAndDie(int signal) {
  ::DeleteFileW(signalTemporary.text);
  // The C runtime has already put back the default action, which this
  // raise takes.
  std::raise(signal);
}

// Installs the cleanup for each signal that is not ignored: a signal that
// was ignored when the run started stays ignored.
void installCleanup(const WidePath& temporary) {
  std::memcpy(signalTemporary.text, temporary.text, sizeof signalTemporary.text);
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
  signalTemporary.text[0] = L'\0';
}

void deleteFile(const char* path) {
  WidePath wide;
  if (widePath(path, wide) == 0) ::DeleteFileW(wide.text);
}

int openInPlace(const char* path) { return createFile(path); }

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

// How many bytes of `name` the temporary's name repeats: all of it, or as
// many as fit, cut before a UTF-8 continuation byte so that the cut name is
// still UTF-8.
int repeatedNameBytes(const char* name) {
  std::size_t length = std::strlen(name);
  if (length <= TEMPORARY_NAME_BYTES) return static_cast<int>(length);
  std::size_t cut = TEMPORARY_NAME_BYTES;
  while (cut > 0 && isUtf8Continuation(static_cast<std::uint8_t>(name[cut]))) --cut;
  return static_cast<int>(cut);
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
int createTemporary(const char* target, char (&temporary)[REPLACEMENT_PATH_SIZE], WidePath& wide) {
  std::size_t directory = fileNameStart(target);
  const char* name = target + directory;
  for (unsigned attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
    char tail[7];
    fillUniqueTail(tail, attempt);
    int length =
        std::snprintf(temporary, sizeof temporary, "%.*s.%.*s%s%s", static_cast<int>(directory),
                      target, repeatedNameBytes(name), name, TEMPORARY_MARK, tail);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof temporary) {
      errno = ENAMETOOLONG;
      return -1;
    }
    if (widePath(temporary, wide) != 0) return -1;
    HANDLE handle = ::CreateFileW(wide.text, GENERIC_WRITE,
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
      ::DeleteFileW(wide.text);
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

// Whether the temporary may stand in for what `path` names now: not for a
// device, a directory, a file with more than one hard link (every name must
// see the new bytes) or a link (it stays a link, written through). A
// read-only file stays as it is: EACCES, as opening it for writing gives on
// Windows, even where the open would succeed (wine run by root). -1 with
// errno set when the path cannot be examined for a reason other than not
// existing.
int chooseTarget(const char* path, bool* replaceable, bool* exists) {
  *replaceable = false;
  *exists = false;
  if (path[0] == '\0' || namesDevice(path)) return 0;
  WidePath wide;
  if (widePath(path, wide) != 0) return -1;
  HANDLE handle = openForQuestions(wide);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return failWith(error);
    *replaceable = true;
    return 0;
  }
  *exists = true;
  BY_HANDLE_FILE_INFORMATION information;
  bool disk =
      ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &information);
  ::CloseHandle(handle);
  if (!disk) return 0;
  DWORD own = ::GetFileAttributesW(wide.text);
  if (own != INVALID_FILE_ATTRIBUTES &&
      ((information.dwFileAttributes | own) & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      ((information.dwFileAttributes | own) & FILE_ATTRIBUTE_READONLY) != 0) {
    errno = EACCES;
    return -1;
  }
  constexpr DWORD KEPT =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  *replaceable = information.nNumberOfLinks == 1 && own != INVALID_FILE_ATTRIBUTES &&
                 ((information.dwFileAttributes | own) & KEPT) == 0;
  return 0;
}

// Gives the temporary what the file it replaces has besides its bytes: who
// may do what with it (its DACL) and its attributes. ReplaceFileW does so
// too on Windows, yet not every implementation of it does; done here, the
// promise holds wherever the commands run. A volume without security
// descriptors has none to carry. -1 with errno set when what the old file
// has cannot be given to the new one: neither wider nor narrower access
// may come of a replacement.
int carryOver(const WidePath& target, const WidePath& temporary) {
  DWORD attributes = ::GetFileAttributesW(target.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;  // nothing there to keep
  // A security descriptor's parts are at most 64 KiB each.
  alignas(8) static unsigned char descriptor[4 * 65536];
  DWORD needed = 0;
  if (::GetFileSecurityW(target.text, DACL_SECURITY_INFORMATION, descriptor, sizeof descriptor,
                         &needed)) {
    if (!::SetFileSecurityW(temporary.text, DACL_SECURITY_INFORMATION, descriptor)) {
      return failWith(::GetLastError());
    }
  } else {
    DWORD error = ::GetLastError();
    if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) return failWith(error);
  }
  constexpr DWORD CARRIED = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  DWORD kept = attributes & CARRIED;
  if (!::SetFileAttributesW(temporary.text, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL)) {
    return failWith(::GetLastError());
  }
  return 0;
}

// The temporary takes the place of `target`. An existing file is replaced
// by ReplaceFileW, which gives the temporary the replaced file's security
// descriptor, attributes and creation time; a new one is a rename that
// replaces nothing: a file someone made at the name during the run is left
// as it is, and the run fails as for a replaced output (REPLACEMENT_CHANGED).
// Both named by full paths: ReplaceFileW finds their directory from the
// names it is given, and some implementations fail on relative ones.
int moveIntoPlace(const WidePath& temporary, const WidePath& target, bool existed) {
  static WidePath fullTemporary;  // the process replaces one file at a time
  static WidePath fullTarget;
  if (::GetFullPathNameW(temporary.text, WIDE_PATH_UNITS, fullTemporary.text, nullptr) - 1 >=
          WIDE_PATH_UNITS - 1 ||
      ::GetFullPathNameW(target.text, WIDE_PATH_UNITS, fullTarget.text, nullptr) - 1 >=
          WIDE_PATH_UNITS - 1) {
    return failWith(::GetLastError());
  }
  if (existed) {
    if (carryOver(fullTarget, fullTemporary) != 0) return -1;
    if (::ReplaceFileW(fullTarget.text, fullTemporary.text, nullptr, 0, nullptr, nullptr)) {
      return 0;
    }
    DWORD error = ::GetLastError();
    // No file there any more: nothing to keep, and the name is taken as a
    // new output's is.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return failWith(error);
  }
  if (::MoveFileExW(temporary.text, target.text, MOVEFILE_WRITE_THROUGH)) return 0;
  DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return REPLACEMENT_CHANGED;
  return failWith(error);
}

}  // namespace

int openReplacement(Replacement& replacement, const char* path) {
  startAnew(replacement);
  bool replaceable = false;
  bool exists = false;
  if (chooseTarget(path, &replaceable, &exists) != 0) return -1;
  if (!replaceable || std::strlen(path) >= REPLACEMENT_PATH_SIZE) {
    return refusesInPlace(replacement) ? -1 : openInPlace(path);
  }
  char temporary[REPLACEMENT_PATH_SIZE];
  WidePath wide;
  int fd = createTemporary(path, temporary, wide);
  if (fd < 0) return refusesInPlace(replacement) ? -1 : openInPlace(path);
  std::memcpy(replacement.temporaryPath, temporary, sizeof temporary);
  std::snprintf(replacement.targetPath, sizeof replacement.targetPath, "%s", path);
  replacement.replacesExisting = exists;
  FileIdentity identity;
  if (exists && platformIdentifyPath(path, &identity) == 0) {
    replacement.device = identity.device;
    replacement.file = identity.file;
  }
  installCleanup(wide);
  return fd;
}

int commitReplacement(Replacement& replacement) {
  if (replacement.temporaryPath[0] == '\0') return 0;
  int status = 0;
  int error = 0;
  WidePath temporary;
  WidePath target;
  int moved = -1;
  bool existed = replacement.replacesExisting;
  FileIdentity now;
  if (existed && platformIdentifyPath(replacement.targetPath, &now) == 0) {
    // Another file at the name is someone else's: it is left as it is.
    if (now.device != replacement.device || now.file != replacement.file) {
      moved = REPLACEMENT_CHANGED;
    }
  } else if (existed && errno == ENOENT) {
    existed = false;  // removed meanwhile: the name is taken as a new output's is
  }
  if (moved != REPLACEMENT_CHANGED && widePath(replacement.temporaryPath, temporary) == 0 &&
      widePath(replacement.targetPath, target) == 0) {
    moved = moveIntoPlace(temporary, target, existed);
  }
  if (moved != 0) {
    status = moved == REPLACEMENT_CHANGED ? REPLACEMENT_CHANGED : -1;
    error = errno;
    deleteFile(replacement.temporaryPath);
  }
  removeCleanup();
  startAnew(replacement);
  errno = error;
  return status;
}

// Nothing is left ignored here: the temporary's handlers are put back at
// the commit.
void restoreSignalsAfterCommit() {}

void discardReplacement(Replacement& replacement) {
  if (replacement.temporaryPath[0] == '\0') return;
  deleteFile(replacement.temporaryPath);
  removeCleanup();
  startAnew(replacement);
}

}  // namespace qorven
