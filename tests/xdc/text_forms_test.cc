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

}  // namespace
}  // namespace qorven
