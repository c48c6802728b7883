/*
 * Checks how text is made fit to show: putJsonString is run over a table of byte strings, and
 * isHiddenCodePoint over single code points. The JSON writer prints to a FILE, so jsonOf gives it
 * a temporary one and reads the result back for comparison.
 */
#include "xdc/text_forms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qorven {
namespace {

std::string jsonOf(const std::string& bytes) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  putJsonString(out, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // A stream that was just written must be repositioned before it can be read.
  std::rewind(out);
  std::string text;
  // c is an int so that a byte of 0xFF stays distinct from EOF.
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

// Characters that make a name look like another: each edge of a range, and
// the visible neighbours that must stay themselves.
TEST(TextForms, HiddenCodePoints) {
  struct Row {
    std::uint32_t codePoint;
    bool hidden;
  };
  // clang-format off
  const Row rows[] = {
    {0x7F, false},  {0x80, true},  {0xA0, true},  {0xA1, false}, {0xE9, false},
    {0xAD, true},   {0x1FFF, false}, {0x2000, true}, {0x200B, true}, {0x200F, true},
    {0x2010, false}, {0x202E, true}, {0x2030, false}, {0x2066, true}, {0x3000, true},
    {0x3001, false}, {0xFE0F, true}, {0xFEFF, true}, {0x4E2D, false}, {0xE0001, true},
    {0x1F600, false},
  };
  // clang-format on
  for (const Row& row : rows) {
    // The trace prints the code point in decimal, so a failure at 0x2010 shows 8208.
    SCOPED_TRACE(row.codePoint);
    EXPECT_EQ(isHiddenCodePoint(row.codePoint), row.hidden);
  }
}

}  // namespace
}  // namespace qorven
