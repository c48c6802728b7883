/*
 * Checks platformLocaleIsUtf8 against a table of settings for LC_ALL, LC_CTYPE and LANG, outside
 * Windows only. The test changes the environment of its own process, so SavedLocale records the
 * three variables first and restores them at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "io/platform.h"

namespace qorven {
namespace {

#ifndef _WIN32
// A null field means the variable is unset, "" that it is set but empty. The first non-empty one
// in field order decides: "C" in lcAll gives false although the other two name UTF-8.
struct LocaleCase {
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
  bool utf8;
};

// clang-format off
const LocaleCase LOCALE_CASES[] = {
  {nullptr,       nullptr,       nullptr,          false},
  {nullptr,       nullptr,       "C",              false},
  {nullptr,       nullptr,       "en_US.UTF-8",    true},
  {nullptr,       nullptr,       "C.utf8",         true},
  {nullptr,       nullptr,       "de_DE.utf-8@euro", true},
  {nullptr,       nullptr,       "en_US.ISO-8859-1", false},
  {nullptr,       "C",           "en_US.UTF-8",    false},
  {"C",           "C.UTF-8",     "C.UTF-8",        false},
  {"C.UTF-8",     "C",           "C",              true},
  {"",            "",            "C.UTF-8",        true},
};
// clang-format on

void setOrUnset(const char* name, const char* value) {
  if (value == nullptr) {
    unsetenv(name);
  } else {
    // The 1 makes setenv overwrite, without which the previous row's value would stay.
    setenv(name, value, 1);
  }
}

// The variables as they were, put back when the test ends.
struct SavedLocale {
  std::string values[3];
  bool set[3] = {};
  static constexpr const char* NAMES[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  SavedLocale() {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(NAMES[i]);
      set[i] = value != nullptr;
      // Copied, because a later setenv or unsetenv may invalidate the pointer from getenv.
      if (set[i]) values[i] = value;
    }
  }
  ~SavedLocale() {
    for (int i = 0; i < 3; ++i) setOrUnset(NAMES[i], set[i] ? values[i].c_str() : nullptr);
  }
};

TEST(PlatformLocale, LocaleIsUtf8AsSetlocaleReadsTheVariables) {
  // Must come before the first setOrUnset, or the test's own values would be saved.
  SavedLocale saved;
  for (const LocaleCase& row : LOCALE_CASES) {
    // The "-" also keeps a null pointer out of std::string.
    SCOPED_TRACE(std::string(row.lcAll ? row.lcAll : "-") + " " +
                 (row.lcCtype ? row.lcCtype : "-") + " " + (row.lang ? row.lang : "-"));
    setOrUnset("LC_ALL", row.lcAll);
    setOrUnset("LC_CTYPE", row.lcCtype);
    setOrUnset("LANG", row.lang);
    EXPECT_EQ(platformLocaleIsUtf8(), row.utf8);
  }
}
#endif

}  // namespace
}  // namespace qorven
