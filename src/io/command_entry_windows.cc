// The commands' entry on Windows (io/command_entry.h): the console set to
// UTF-8 for the run, and the UTF-16 arguments turned into UTF-8 once.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "io/command_entry.h"
#include "io/console.h"
#include "text/utf16.h"

namespace qorven {

namespace {

// The arguments as UTF-8, in memory that lasts for the whole run. -1, with
// the index of the first argument that is no valid UTF-16 in
// `unconvertible`, or with errno ENOMEM and `unconvertible` at -1.
int utf8Arguments(int argc, wchar_t* wide[], char*** utf8, int* unconvertible) {
  *unconvertible = -1;
  std::size_t bytes = 0;
  for (int i = 0; i < argc; ++i) {
    int length = utf16ToUtf8(wide[i], std::wcslen(wide[i]), nullptr, 0);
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
    text += utf16ToUtf8(wide[i], units, text, 4 * units + 1) + 1;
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

}  // namespace qorven
