#include "xdc/text_forms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/platform.h"

namespace qorven {
namespace {

struct Utf8Case {
  const char* label;
  std::string bytes;
  std::size_t length;  // of the sequence at the start; 0 for none
  std::uint32_t codePoint;
};

// clang-format off
const Utf8Case UTF8_CASES[] = {
  {"ascii",                   "A",                1, 0x41},
  {"two bytes",               "\xC3\xA9",         2, 0xE9},
  {"three bytes",             "\xE2\x82\xAC",     3, 0x20AC},
  {"four bytes",              "\xF0\x9F\x98\x80", 4, 0x1F600},
  {"last before surrogates",  "\xED\x9F\xBF",     3, 0xD7FF},
  {"first after surrogates",  "\xEE\x80\x80",     3, 0xE000},
  {"last code point",         "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
  {"first surrogate",         "\xED\xA0\x80",     0, 0},
  {"last surrogate",          "\xED\xBF\xBF",     0, 0},
  {"past U+10FFFF",           "\xF4\x90\x80\x80", 0, 0},
  {"overlong two bytes",      "\xC1\xBF",         0, 0},
  {"overlong three bytes",    "\xE0\x9F\xBF",     0, 0},
  {"overlong four bytes",     "\xF0\x8F\xBF\xBF", 0, 0},
  {"stray continuation",      "\x80",             0, 0},
  {"lead past F4",            "\xF5\x80\x80\x80", 0, 0},
  {"cut sequence",            "\xE2\x82",         0, 0},
  {"bad third byte",          "\xE2\x82\x41",     0, 0},
};
// clang-format on

TEST(TextForms, Utf8SequenceLength) {
  for (const Utf8Case& row : UTF8_CASES) {
    SCOPED_TRACE(row.label);
    std::uint32_t codePoint = 0;
    std::size_t length = utf8SequenceLength(reinterpret_cast<const std::uint8_t*>(row.bytes.data()),
                                            row.bytes.size(), &codePoint);
    EXPECT_EQ(length, row.length);
    if (row.length != 0) {
      EXPECT_EQ(codePoint, row.codePoint);
    }
  }
}

TEST(TextForms, Utf8SequenceEndsWhereTheBytesEnd) {
  // A whole sequence, of which only the first two bytes are given.
  const std::uint8_t euro[] = {0xE2, 0x82, 0xAC};
  std::uint32_t codePoint = 0;
  EXPECT_EQ(utf8SequenceLength(euro, 2, &codePoint), 0u);
  EXPECT_EQ(utf8SequenceLength(euro, 0, &codePoint), 0u);
  EXPECT_EQ(utf8SequenceLength(euro, 3, &codePoint), 3u);
}

std::string jsonOf(const std::string& bytes) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  putJsonString(out, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::rewind(out);
  std::string text;
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

struct JsonCase {
  const char* label;
  std::string bytes;
  const char* json;
};

// clang-format off
const JsonCase JSON_CASES[] = {
  {"empty",                    "",                     "\"\""},
  {"plain",                    "ozt_open",             "\"ozt_open\""},
  {"quote and backslash",      "a\"b\\c",              "\"a\\\"b\\\\c\""},
  {"controls and delete",      std::string("\t\n\x1f\x7f\0", 5), "\"\\u0009\\u000a\\u001f\\u007f\\u0000\""},
  {"valid UTF-8 as itself",    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                               "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
  {"Latin-1 byte",             "caf\xE9",              "\"caf\\udce9\""},
  {"surrogate bytes one each", "\xED\xA0\x80",         "\"\\udced\\udca0\\udc80\""},
  {"cut sequence at the end",  "a\xE2\x82",            "\"a\\udce2\\udc82\""},
  {"valid after invalid",      "\xFF\xC3\xA9",         "\"\\udcff\xC3\xA9\""},
};
// clang-format on

TEST(TextForms, JsonStringKeepsUtf8AndEscapesEveryOtherByte) {
  for (const JsonCase& row : JSON_CASES) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(jsonOf(row.bytes), row.json);
  }
}

#ifndef _WIN32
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
      if (set[i]) values[i] = value;
    }
  }
  ~SavedLocale() {
    for (int i = 0; i < 3; ++i) setOrUnset(NAMES[i], set[i] ? values[i].c_str() : nullptr);
  }
};

TEST(TextForms, LocaleIsUtf8AsSetlocaleReadsTheVariables) {
  SavedLocale saved;
  for (const LocaleCase& row : LOCALE_CASES) {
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
