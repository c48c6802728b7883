// The kinds table is the one source of the kinds: its lookups, and the
// lists of kinds in the schema, the manual and the README, which must name
// exactly its kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "xdclint/lint_vocabulary.h"

namespace qorven {
namespace {

std::set<std::string> tableKinds() {
  std::set<std::string> kinds;
  for (int i = 0; i < LINT_KIND_COUNT; ++i)
    kinds.insert(lintKindInfo(static_cast<LintKind>(i)).name);
  return kinds;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool isKindName(const std::string& word) {
  if (word.empty() || word[0] < 'a' || word[0] > 'z') return false;
  for (char c : word) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

TEST(LintKinds, TableAndLookups) {
  EXPECT_EQ(tableKinds().size(), static_cast<std::size_t>(LINT_KIND_COUNT));
  LintOptions defaults = defaultLintOptions();
  for (int i = 0; i < LINT_KIND_COUNT; ++i) {
    auto kind = static_cast<LintKind>(i);
    const LintKindInfo& info = lintKindInfo(kind);
    SCOPED_TRACE(info.name);
    EXPECT_TRUE(isKindName(info.name));
    EXPECT_EQ(findLintKind(info.name), kind);
    EXPECT_GT(std::strlen(info.what), 0u);
    EXPECT_GT(std::strlen(info.help), std::strlen(info.what));
    EXPECT_EQ(defaults.enabled[i], info.onByDefault);
  }
  // Off by default: the kinds that flag what is often meant.
  EXPECT_FALSE(lintKindInfo(LINT_DROPPED_TEXT).onByDefault);
  EXPECT_FALSE(lintKindInfo(LINT_NOT_IDENTIFIER).onByDefault);
  EXPECT_TRUE(lintKindInfo(LINT_UNUSED_SUPPRESSION).onByDefault);
  EXPECT_EQ(findLintKind("all"), LINT_KIND_COUNT);
  EXPECT_EQ(findLintKind(""), LINT_KIND_COUNT);
}

TEST(LintKinds, SchemaEnumIsTheTable) {
  std::string schema = readText(QORVEN_SOURCE_DIR "/schema/xdclint.schema.json");
  std::size_t kind = schema.find("\"kind\": {");
  ASSERT_NE(kind, std::string::npos);
  std::size_t open = schema.find('[', schema.find("\"enum\"", kind));
  std::size_t close = schema.find(']', open);
  ASSERT_NE(close, std::string::npos);
  std::set<std::string> listed;
  for (std::size_t at = schema.find('"', open); at < close; at = schema.find('"', at + 1)) {
    std::size_t end = schema.find('"', at + 1);
    listed.insert(schema.substr(at + 1, end - at - 1));
    at = end;
  }
  EXPECT_EQ(listed, tableKinds());
}

TEST(LintKinds, ManualListsTheTable) {
  std::istringstream page(readText(QORVEN_SOURCE_DIR "/man/xdclint.1.in"));
  std::set<std::string> listed;
  bool inKinds = false;
  bool afterTp = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) inKinds = line == ".SH KINDS";
    if (inKinds && afterTp && line.rfind(".B ", 0) == 0) {
      std::string name;
      for (std::size_t i = 3; i < line.size(); ++i) {
        if (line[i] != '\\') name += line[i];
      }
      listed.insert(name);
    }
    afterTp = line == ".TP";
  }
  EXPECT_EQ(listed, tableKinds());
}

// The README's list: the backticked kind names of the paragraph that starts
// with the word "Kinds".
std::set<std::string> readmeKinds() {
  std::string readme = readText(QORVEN_SOURCE_DIR "/README.md");
  std::size_t start = readme.find("\nKinds");
  std::set<std::string> listed;
  if (start == std::string::npos) return listed;
  std::size_t end = readme.find("\n\n", start + 1);
  std::string paragraph = readme.substr(start, end - start);
  for (std::size_t at = paragraph.find('`'); at != std::string::npos;
       at = paragraph.find('`', at + 1)) {
    std::size_t close = paragraph.find('`', at + 1);
    if (close == std::string::npos) break;
    std::string word = paragraph.substr(at + 1, close - at - 1);
    if (isKindName(word)) listed.insert(word);
    at = close;
  }
  return listed;
}

// Each kind the README names is a kind of the table.
TEST(LintKinds, ReadmeNamesOnlyKindsOfTheTable) {
  std::set<std::string> kinds = tableKinds();
  std::set<std::string> listed = readmeKinds();
  EXPECT_FALSE(listed.empty());
  for (const std::string& name : listed) EXPECT_EQ(kinds.count(name), 1u) << name;
}

// And every kind of the table stands there.
TEST(LintKinds, ReadmeListsEveryKind) { EXPECT_EQ(readmeKinds(), tableKinds()); }

}  // namespace
}  // namespace qorven
