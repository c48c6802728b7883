// The replacement of an output on Windows (io/replacement.h says what it
// promises): a temporary beside the output, made with CREATE_NEW, takes its
// place through ReplaceFileW, or MoveFileExW for a new output, which make it
// atomic on one volume; Ctrl-C, Ctrl-Break and SIGTERM remove it. Whether a
// temporary is made at all is the one decision's (chooseOutputWay,
// io/replacement_policy.h), asked with what the output's path names and the
// ways Windows keeps (WINDOWS_WAYS).
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/platform.h"
#include "io/platform_windows.h"
#include "io/replacement.h"
#include "io/replacement_policy.h"
#include "text/utf8.h"

namespace qorven {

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

// What `path` names now, as the decision asks it, with Windows' own ways;
// `*exists` when it names a file. A device, a directory, a pipe or a console
// is no regular file; a link (a reparse point) is written through. The
// attributes of the name itself and of what it leads to are both asked: a
// read-only mark on either is refused, as opening it for writing is on
// Windows, even where the open would succeed (wine run by root). -1 with
// errno set when the path cannot be examined for a reason other than not
// existing.
int examineOutput(const char* path, OutputFacts* facts, bool* exists) {
  facts->platform = WINDOWS_WAYS;
  facts->entry = OUTPUT_NOT_REGULAR;
  *exists = false;
  if (path[0] == '\0' || namesDevice(path)) return 0;
  WidePath wide;
  if (widePath(path, wide) != 0) return -1;
  HANDLE handle = openForQuestions(wide);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return failWith(error);
    facts->entry = OUTPUT_MISSING;
    return 0;
  }
  *exists = true;
  BY_HANDLE_FILE_INFORMATION information;
  bool disk =
      ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &information);
  ::CloseHandle(handle);
  if (!disk) return 0;
  DWORD own = ::GetFileAttributesW(wide.text);
  // What the name itself is cannot be learnt: the plain open has the last word.
  if (own == INVALID_FILE_ATTRIBUTES) return 0;
  DWORD attributes = information.dwFileAttributes | own;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
  facts->readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return 0;
  facts->entry = OUTPUT_REGULAR;
  facts->throughLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Any count but one keeps the file as it is.
  facts->severalLinks = information.nNumberOfLinks != 1;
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

// The temporary for `path`, made and held as the replacement's; -1 with
// errno set when none can be made, a path too long to keep among them.
int openTemporary(Replacement& replacement, const char* path, bool exists) {
  if (std::strlen(path) >= REPLACEMENT_PATH_SIZE) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char temporary[REPLACEMENT_PATH_SIZE];
  WidePath wide;
  int fd = createTemporary(path, temporary, wide);
  if (fd < 0) return -1;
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

}  // namespace

int openReplacement(Replacement& replacement, const char* path) {
  startAnew(replacement);
  OutputFacts facts;
  bool exists = false;
  if (examineOutput(path, &facts, &exists) != 0) return -1;
  OutputWay way = chooseOutputWay(facts);
  if (way == OUTPUT_BY_TEMPORARY) {
    int fd = openTemporary(replacement, path, exists);
    if (fd >= 0) return fd;
    way = wayWithoutTemporary(facts, errno == EACCES);
  }
  if (way == OUTPUT_REFUSED) {
    // A read-only file is refused with the error its open for writing gives.
    if (facts.readOnly) errno = EACCES;
    return -1;
  }
  if (refusesInPlace(replacement)) return -1;
  return openInPlace(path);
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
