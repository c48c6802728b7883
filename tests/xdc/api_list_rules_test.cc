/*
 * Checks the list rules on their own, with no files or kernels involved. Lists go byte by byte
 * through takeListByte, which keeps its place in an ApiListRules and answers with effect bits, and
 * the tests compare those bits with tables written by hand. endListRules is asked afterwards
 * whether the end of the input closes one more name. The last test takes the opposite direction:
 * apiNameFit judges whether a given name could be written as a line and come back whole.
 */
#include "xdc/api_list_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qorven {
namespace {

using namespace std::string_literals;

// What each byte of `list` does, one set of effect bits a byte.
std::vector<unsigned> effectsOf(const std::string& list) {
  // One state serves the whole list, since a byte's effect depends on those before it: in "a,b"
  // the b gives 0 only because the comma has ended the name.
  ApiListRules rules;
  std::vector<unsigned> effects;
  for (char c : list) effects.push_back(takeListByte(rules, static_cast<std::uint8_t>(c)));
  return effects;
}

constexpr unsigned DROP = LIST_BYTE_DROPPED;
constexpr unsigned END = LIST_BYTE_ENDS_LIST;
constexpr unsigned PIECE = LIST_PIECE_STARTS;
// A name starts only where a piece does, so the two bits come together. An ordinary first byte
// adds BYTE; a comma or zero byte there adds ENDS instead, which makes an empty name.
constexpr unsigned NAME = LIST_PIECE_STARTS | LIST_NAME_STARTS;
constexpr unsigned BYTE = LIST_NAME_BYTE;
constexpr unsigned ENDS = LIST_NAME_ENDS;

struct EffectCase {
  const char* what;
  std::string list;
  std::vector<unsigned> effects;
};

// clang-format off
const EffectCase EFFECT_CASES[] = {
    {"a name and its line feed", "Ab\n", {NAME | BYTE, BYTE, ENDS}},
    {"a comment carries no name", "#a\nb", {PIECE, 0, 0, NAME | BYTE}},
    {"an empty line carries no name", "\nb", {PIECE, NAME | BYTE}},
    {"a comma first is an empty name", ",a\n", {NAME | ENDS, 0, 0}},
    {"text after the comma is dropped", "a,b\n", {NAME | BYTE, ENDS, 0, 0}},
    {"a zero byte ends the name", "a\0b\n"s, {NAME | BYTE, ENDS, 0, 0}},
    {"a carriage return is dropped inside a name", "a\rb\r\n", {NAME | BYTE, DROP, BYTE, DROP, ENDS}},
    {"a # after a blank is part of a name", " #\n", {NAME | BYTE, BYTE, ENDS}},
    {"a Ctrl-Z ends the list for good", "a\x1a" "b", {NAME | BYTE, END, END}},
};
// clang-format on

TEST(ApiListRules, EachByteDoesWhatTheRulesSay) {
  for (const EffectCase& c : EFFECT_CASES) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(effectsOf(c.list), c.effects);
  }
}

TEST(ApiListRules, AFullPieceCutsItsNameAndTheNextByteStartsAPiece) {
  // The 254 letters take indexes 0 to 253, the "#" 254 and the line feed 255. The last letter
  // shows no sign of the cut, which is reported with the byte after it.
  std::vector<unsigned> effects = effectsOf(std::string(254, 'a') + "#\n");
  EXPECT_EQ(effects[253], BYTE);
  // The 255th character starts a piece of its own, though it is a "#": a
  // cut piece is no comment only when its first character says so.
  EXPECT_EQ(effects[254], LIST_NAME_CUT | PIECE);
  EXPECT_EQ(effects[255], 0u);
}

TEST(ApiListRules, TheLastNameCountsWithoutALineFeed) {
  ApiListRules rules;
  takeListByte(rules, 'a');
  EXPECT_TRUE(endListRules(rules));
  ApiListRules closed;
  // The s suffix makes a string of two bytes; the bare literal would also feed its closing zero to
  // the rules.
  for (char c : "a\n"s) takeListByte(closed, static_cast<std::uint8_t>(c));
  EXPECT_FALSE(endListRules(closed));
}

struct FitCase {
  const char* what;
  std::string name;
  ApiNameFit fit;
  std::size_t at;  // the index of the byte that keeps it from standing, when it does not fit
};

// clang-format off
const FitCase FIT_CASES[] = {
    {"a plain name", "OpenFile", API_NAME_FITS, 0},
    {"blanks inside and around", " Open File ", API_NAME_FITS, 0},
    {"a # after the first byte", "a#b", API_NAME_FITS, 0},
    {"exactly one piece", std::string(254, 'a'), API_NAME_FITS, 0},
    {"one past a piece", std::string(255, 'a'), API_NAME_TOO_LONG, 254},
    {"a # first", "#a", API_NAME_MAKES_COMMENT, 0},
    {"a line feed first", "\na", API_NAME_MAKES_COMMENT, 0},
    {"a comma", "ab,c", API_NAME_ENDS_EARLY, 2},
    {"a comma first: the line carries an empty name", ",a", API_NAME_ENDS_EARLY, 0},
    {"a line feed inside", "a\nb", API_NAME_ENDS_EARLY, 1},
    {"a carriage return", "ab\rc", API_NAME_LOSES_BYTE, 2},
    {"a Ctrl-Z", "a\x1a", API_NAME_ENDS_LIST, 1},
};
// clang-format on

TEST(ApiListRules, WhetherANameCanStandAsALine) {
  for (const FitCase& c : FIT_CASES) {
    SCOPED_TRACE(c.what);
    std::size_t at = 0;
    EXPECT_EQ(apiNameFit(reinterpret_cast<const std::uint8_t*>(c.name.data()), c.name.size(), &at),
              c.fit);
    // The index has a meaning only for a name that does not fit, so the 0 in the fitting rows is
    // not compared.
    if (c.fit != API_NAME_FITS) {
      EXPECT_EQ(at, c.at);
    }
  }
}

}  // namespace
}  // namespace qorven
