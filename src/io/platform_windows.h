// What the Windows platform file (platform_windows.cc) and the Windows
// replacement (replacement_windows.cc) share: a path as the wide calls take
// it, a Win32 error turned into errno, and the two opens they both make.
#ifndef QORVEN_IO_PLATFORM_WINDOWS_H_
#define QORVEN_IO_PLATFORM_WINDOWS_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

namespace qorven {

// The longest path Windows takes, in UTF-16 units, with its terminator.
constexpr std::size_t WIDE_PATH_UNITS = 32768;

struct WidePath {
  wchar_t text[WIDE_PATH_UNITS];
};

// -1 with errno set for the Win32 `error`: the C runtime's errno where one
// says the same, else the error itself, so that its text is the system's.
int failWith(DWORD error);

// `path` as the wide calls take it: UTF-16, and in the "\\?\" form when
// it is long, made absolute first since that form takes no "." or "..".
int widePath(const char* path, WidePath& wide);

// A descriptor open for writing `path`, created or truncated.
int createFile(const char* path);

// A handle that only asks about `path`, following links; directories too.
HANDLE openForQuestions(const WidePath& path);

}  // namespace qorven

#endif  // QORVEN_IO_PLATFORM_WINDOWS_H_
