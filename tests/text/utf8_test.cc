/*
 * Holds the UTF-8 reader to whole sequences and to single bytes. utf8SequenceLength must judge a
 * sequence within a given size, giving its length and code point, or 0 for overlong, surrogate,
 * out-of-range and cut forms. utf8AnnouncedLength and isUtf8Continuation see one byte alone, so an
 * announced length proves nothing about validity: 0xC0 announces 2, though no well-formed sequence
 * starts with it.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(Utf8, Utf8SequenceLength) {
  for (const Utf8Case& row : UTF8_CASES) {
    SCOPED_TRACE(row.label);
    // Fresh for each row, so a value from the row before cannot pass for this one's.
    std::uint32_t codePoint = 0;
    std::size_t length = utf8SequenceLength(reinterpret_cast<const std::uint8_t*>(row.bytes.data()),
                                            row.bytes.size(), &codePoint);
    EXPECT_EQ(length, row.length);
    // On a refusal only the length is held; what codePoint contains then is left open.
    if (row.length != 0) {
      EXPECT_EQ(codePoint, row.codePoint);
    }
  }
}

TEST(Utf8, Utf8SequenceEndsWhereTheBytesEnd) {
  // A whole sequence, of which only the first two bytes are given.
  const std::uint8_t euro[] = {0xE2, 0x82, 0xAC};
  std::uint32_t codePoint = 0;
  // The byte past the size is a valid continuation, so only the size can make this 0; in the
  // table's cut row a NUL follows, which would be refused anyway.
  EXPECT_EQ(utf8SequenceLength(euro, 2, &codePoint), 0u);
  EXPECT_EQ(utf8SequenceLength(euro, 0, &codePoint), 0u);
  EXPECT_EQ(utf8SequenceLength(euro, 3, &codePoint), 3u);
}

// What a byte announces, for readers that get a sequence in pieces: each
// edge of each range.
TEST(Utf8, AnnouncedLengthAndContinuation) {
  struct Row {
    std::uint8_t byte;
    // 1 for continuations and from 0xF8 up as well as for ASCII.
    std::size_t announced;
    bool continuation;
  };
  // clang-format off
  const Row rows[] = {
    {0x00, 1, false}, {0x7F, 1, false}, {0x80, 1, true},  {0xBF, 1, true},
    {0xC0, 2, false}, {0xDF, 2, false}, {0xE0, 3, false}, {0xEF, 3, false},
    {0xF0, 4, false}, {0xF7, 4, false}, {0xF8, 1, false}, {0xFF, 1, false},
  };
  // clang-format on
  for (const Row& row : rows) {
    // As an int, since a uint8_t would print as a character.
    SCOPED_TRACE(static_cast<int>(row.byte));
    EXPECT_EQ(utf8AnnouncedLength(row.byte), row.announced);
    EXPECT_EQ(isUtf8Continuation(row.byte), row.continuation);
  }
}

}  // namespace
}  // namespace qorven
