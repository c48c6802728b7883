// UTF-8 to UTF-16 and back as the Windows paths, arguments and error texts
// take them, held here on every host: a unit is a wchar_t, which holds the
// same units where it is wider than 16 bits.
#include "text/utf16.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "text/utf8.h"

namespace qorven {
namespace {

using Units = std::vector<unsigned>;

std::wstring asWide(const Units& units) {
  std::wstring wide;
  for (unsigned unit : units) wide += static_cast<wchar_t>(unit);
  return wide;
}

Units unitsOf(const wchar_t* wide) {
  Units units;
  for (; *wide != L'\0'; ++wide) units.push_back(static_cast<unsigned>(*wide));
  return units;
}

struct ToUtf16Case {
  const char* label;
  std::string text;
  std::size_t room;  // units of the output, its NUL included
  int error;         // 0 where it converts
  Units units;
};

// clang-format off
const ToUtf16Case TO_UTF16_CASES[] = {
  {"empty",                  "",                    1,  0,            {}},
  {"ascii",                  "A/b",                 8,  0,            {0x41, 0x2F, 0x62}},
  {"two bytes",              "\xC3\xA9",            8,  0,            {0xE9}},
  {"three bytes",            "\xE2\x82\xAC",        8,  0,            {0x20AC}},
  {"last of the BMP",        "\xEF\xBF\xBF",        8,  0,            {0xFFFF}},
  {"four bytes, a pair",     "\xF0\x9F\x98\x80",    8,  0,            {0xD83D, 0xDE00}},
  {"first past the BMP",     "\xF0\x90\x80\x80",    8,  0,            {0xD800, 0xDC00}},
  {"last code point",        "\xF4\x8F\xBF\xBF",    8,  0,            {0xDBFF, 0xDFFF}},
  {"mixed",                  "a\xC3\xA9\xF0\x9F\x98\x80z", 8, 0,      {0x61, 0xE9, 0xD83D, 0xDE00, 0x7A}},
  {"exactly fits",           "ab",                  3,  0,            {0x61, 0x62}},
  {"one unit too many",      "ab",                  2,  ENAMETOOLONG, {}},
  {"pair exactly fits",      "\xF0\x9F\x98\x80",    3,  0,            {0xD83D, 0xDE00}},
  {"pair past the room",     "\xF0\x9F\x98\x80",    2,  ENAMETOOLONG, {}},
  {"stray continuation",     "a\x80",               8,  EILSEQ,       {}},
  {"overlong slash",         "\xC0\xAF",            8,  EILSEQ,       {}},
  {"overlong three bytes",   "\xE0\x80\xAF",        8,  EILSEQ,       {}},
  {"overlong four bytes",    "\xF0\x8F\xBF\xBF",    8,  EILSEQ,       {}},
  {"encoded surrogate",      "\xED\xA0\x80",        8,  EILSEQ,       {}},
  {"encoded low surrogate",  "\xED\xBF\xBF",        8,  EILSEQ,       {}},
  {"past U+10FFFF",          "\xF4\x90\x80\x80",    8,  EILSEQ,       {}},
  {"cut three bytes",        "\xE2\x82",            8,  EILSEQ,       {}},
  {"cut four bytes",         "x\xF0\x9F\x98",       8,  EILSEQ,       {}},
  {"lead without follower",  "\xC3z",               8,  EILSEQ,       {}},
  {"byte FF",                "\xFF",                8,  EILSEQ,       {}},
};
// clang-format on

TEST(Utf16, FromUtf8) {
  for (const ToUtf16Case& c : TO_UTF16_CASES) {
    SCOPED_TRACE(c.label);
    std::vector<wchar_t> wide(c.room, L'#');
    errno = 0;
    int status = utf8ToUtf16(c.text.c_str(), wide.data(), wide.size());
    if (c.error != 0) {
      EXPECT_EQ(status, -1);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(unitsOf(wide.data()), c.units);
  }
}

struct ToUtf8Case {
  const char* label;
  Units units;
  std::size_t size;   // bytes of the output, its NUL included
  int length;         // returned: the bytes written, or -1
  std::string bytes;  // what `out` holds, where the length is not -1
};

// clang-format off
const ToUtf8Case TO_UTF8_CASES[] = {
  {"empty",                  {},                        8,  0,  ""},
  {"ascii",                  {0x41, 0x7F},              8,  2,  "A\x7F"},
  {"first of two bytes",     {0x80},                    8,  2,  "\xC2\x80"},
  {"last of two bytes",      {0x7FF},                   8,  2,  "\xDF\xBF"},
  {"first of three bytes",   {0x800},                   8,  3,  "\xE0\xA0\x80"},
  {"before the surrogates",  {0xD7FF},                  8,  3,  "\xED\x9F\xBF"},
  {"after the surrogates",   {0xE000},                  8,  3,  "\xEE\x80\x80"},
  {"last of the BMP",        {0xFFFF},                  8,  3,  "\xEF\xBF\xBF"},
  {"a pair",                 {0xD83D, 0xDE00},          8,  4,  "\xF0\x9F\x98\x80"},
  {"first pair",             {0xD800, 0xDC00},          8,  4,  "\xF0\x90\x80\x80"},
  {"last pair",              {0xDBFF, 0xDFFF},          8,  4,  "\xF4\x8F\xBF\xBF"},
  {"lone high surrogate",    {0x61, 0xD800},            8,  -1, ""},
  {"lone low surrogate",     {0xDC00, 0x61},            8,  -1, ""},
  {"high before ascii",      {0xD83D, 0x41},            8,  -1, ""},
  {"two highs",              {0xD83D, 0xD83D},          8,  -1, ""},
  {"pair reversed",          {0xDE00, 0xD83D},          8,  -1, ""},
  // Cut at a whole character: the NUL always has its byte.
  {"all but the NUL fit",    {0x61, 0x20AC},            5,  4,  "a\xE2\x82\xAC"},
  {"a character cut off",    {0x61, 0x20AC},            4,  1,  "a"},
  {"a pair cut off",         {0x61, 0xD83D, 0xDE00},    5,  1,  "a"},
  {"room for the NUL alone", {0x61},                    1,  0,  ""},
  // What lies past the cut is not read: a surrogate there goes unseen.
  {"surrogate past the cut", {0x61, 0x62, 0xDC00},      2,  1,  "a"},
};
// clang-format on

TEST(Utf16, ToUtf8) {
  for (const ToUtf8Case& c : TO_UTF8_CASES) {
    SCOPED_TRACE(c.label);
    std::wstring wide = asWide(c.units);
    std::vector<char> out(c.size + 1, '#');  // one more, never written
    int length = utf16ToUtf8(wide.data(), wide.size(), out.data(), c.size);
    EXPECT_EQ(length, c.length);
    if (c.length >= 0) {
      EXPECT_EQ(std::string(out.data()), c.bytes);
      EXPECT_EQ(out[c.size], '#');
    }
  }
}

// Counting (no output) gives the bytes of the whole text, uncut, and the
// same refusal; with no room at all nothing is written.
TEST(Utf16, CountsWithoutOutput) {
  std::wstring wide = asWide({0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00});
  EXPECT_EQ(utf16ToUtf8(wide.data(), wide.size(), nullptr, 0), 1 + 2 + 3 + 4);
  std::wstring lone = asWide({0x61, 0xDC00});
  EXPECT_EQ(utf16ToUtf8(lone.data(), lone.size(), nullptr, 0), -1);
  char untouched = '#';
  EXPECT_EQ(utf16ToUtf8(wide.data(), wide.size(), &untouched, 0), 0);
  EXPECT_EQ(untouched, '#');
}

// Every code point there is, one at a time, there and back: UTF-16 to
// UTF-8 gives what the one reading of UTF-8 reads as that code point, and
// the way back gives the units again.
TEST(Utf16, EveryCodePointThereAndBack) {
  for (std::uint32_t code = 1; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code < 0xE000) continue;
    Units units = code < 0x10000 ? Units{code}
                                 : Units{0xD800 + ((code - 0x10000) >> 10),
                                         0xDC00 + ((code - 0x10000) & 0x3FF)};
    std::wstring wide = asWide(units);
    char bytes[8];
    int length = utf16ToUtf8(wide.data(), wide.size(), bytes, sizeof bytes);
    std::uint32_t read = 0;
    ASSERT_GT(length, 0) << std::hex << code;
    ASSERT_EQ(utf8SequenceLength(reinterpret_cast<const std::uint8_t*>(bytes),
                                 static_cast<std::size_t>(length), &read),
              static_cast<std::size_t>(length))
        << std::hex << code;
    ASSERT_EQ(read, code);
    wchar_t back[3];
    ASSERT_EQ(utf8ToUtf16(bytes, back, 3), 0) << std::hex << code;
    ASSERT_EQ(unitsOf(back), units) << std::hex << code;
  }
}

}  // namespace
}  // namespace qorven
