#include <cstdlib>
#include <cstring>

#include "io/platform.h"

namespace qorven {

#ifndef _WIN32
namespace {

// Whether a locale name such as "en_US.UTF-8" or "C.utf8" names the UTF-8
// character set: its part after the dot, without case and dash.
bool namesUtf8(const char* locale) {
  const char* dot = std::strchr(locale, '.');
  if (dot == nullptr) return false;
  char set[6];
  std::size_t length = 0;
  for (const char* p = dot + 1; *p != '\0' && *p != '@'; ++p) {
    if (*p == '-') continue;
    if (length == sizeof set - 1) return false;
    char c = *p;
    set[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  set[length] = '\0';
  return std::strcmp(set, "utf8") == 0;
}

}  // namespace
#endif

#ifdef _WIN32
bool platformLocaleIsUtf8() { return true; }
#else
bool platformLocaleIsUtf8() {
  static const char* const VARIABLES[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* variable : VARIABLES) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return namesUtf8(value);
  }
  return false;
}
#endif

}  // namespace qorven
