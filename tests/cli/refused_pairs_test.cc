// The pairs of options that qorven refuses are stated once, in its table of
// options; the zsh completion repeats them so that it never offers a refused
// option, and qorven_add_xdc_data so that a build stops at configure rather
// than when it runs the command. This holds both to what the command does.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

namespace qorven {
namespace {

const char* const PAIRED_OPTIONS[] = {"-n", "-f", "-b", "-d", "-u", "-p"};

using Exclusions = std::map<std::string, std::set<std::string>>;

// For every option, the options qorven refuses beside it, in either order.
Exclusions refusedByTheCommand() {
  Exclusions refused;
  for (const char* first : PAIRED_OPTIONS) {
    refused[first];
    for (const char* second : PAIRED_OPTIONS) {
      if (std::string(first) == second) continue;
      // With -h the run stops before any file, so only the pair is judged.
      test::RunResult run = test::runInProcess({first, second, "-h"});
      if (run.out.find("cannot be used with") != std::string::npos) {
        refused[first].insert(second);
        refused[second].insert(first);
      }
    }
  }
  return refused;
}

// What the zsh completion excludes beside each option: its entry
// "(-x -y)-o[...]" names them.
Exclusions excludedByZsh(const std::string& completion) {
  Exclusions excluded;
  std::regex line(R"('\(([^)]*)\)(-[a-z])\[)");
  for (std::sregex_iterator it(completion.begin(), completion.end(), line), end; it != end; ++it) {
    std::string option = (*it)[2];
    std::istringstream others((*it)[1]);
    excluded[option];
    for (std::string other; others >> other;) excluded[option].insert(other);
  }
  return excluded;
}

// What qorven_add_xdc_data refuses: the pairs of modes it names, and the
// keywords it refuses beside MT_UNSAFE, each keyword with its option letter.
Exclusions refusedByTheCMakeFunction(const std::string& function) {
  std::map<std::string, std::string> letters;
  std::regex letter(R"(set\(letter_([A-Z_]+) (-[a-z])\))");
  for (std::sregex_iterator it(function.begin(), function.end(), letter), end; it != end; ++it) {
    letters[(*it)[1]] = (*it)[2];
  }
  Exclusions refused;
  auto refuse = [&](const std::string& a, const std::string& b) {
    EXPECT_TRUE(letters.count(a) && letters.count(b)) << a << " or " << b << " has no letter";
    refused[letters[a]].insert(letters[b]);
    refused[letters[b]].insert(letters[a]);
  };
  std::smatch found;
  std::regex pairs(R"(foreach\(pair ([A-Z_:\s]+)\))");
  EXPECT_TRUE(std::regex_search(function, found, pairs)) << "no pairs of modes";
  std::istringstream modePairs(found[1]);
  for (std::string pair; modePairs >> pair;) {
    refuse(pair.substr(0, pair.find(':')), pair.substr(pair.find(':') + 1));
  }
  std::regex unsafe(R"(foreach\(other ([A-Z_\s]+)\)\s*if\(xdc_MT_UNSAFE)");
  EXPECT_TRUE(std::regex_search(function, found, unsafe)) << "nothing refused beside MT_UNSAFE";
  std::istringstream others(found[1]);
  for (std::string other; others >> other;) refuse("MT_UNSAFE", other);
  return refused;
}

std::string sourceFile(const char* path) {
  std::ifstream file(std::string(QORVEN_SOURCE_DIR) + "/" + path);
  EXPECT_TRUE(file) << "no " << path;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(RefusedPairs, TheCMakeFunctionRefusesWhatTheCommandRefuses) {
  Exclusions function = refusedByTheCMakeFunction(sourceFile("cmake/QorvenXdcData.cmake"));
  Exclusions command = refusedByTheCommand();
  for (const char* option : PAIRED_OPTIONS) {
    SCOPED_TRACE(option);
    EXPECT_EQ(function[option], command[option]);
  }
}

TEST(RefusedPairs, TheZshCompletionExcludesWhatTheCommandRefuses) {
  Exclusions zsh = excludedByZsh(sourceFile("completions/zsh/_qorven"));
  Exclusions command = refusedByTheCommand();
  for (const char* option : PAIRED_OPTIONS) {
    SCOPED_TRACE(option);
    ASSERT_TRUE(zsh.count(option)) << "the completion offers no " << option;
    EXPECT_EQ(zsh[option], command[option]);
  }
}

// qorven_add_xdc_data refuses at configure a CHECK_OPTIONS -W that names no
// kind, from a list of its own, since xdclint may not be built yet: every
// kind xdclint's help lists must be in it.
TEST(XdclintKinds, KnownToTheCMakeFunction) {
  std::string function = sourceFile("cmake/QorvenXdcData.cmake");
  std::smatch found;
  ASSERT_TRUE(
      std::regex_search(function, found, std::regex(R"(set\(QORVEN_XDCLINT_KINDS([^)]*)\))")))
      << "no QORVEN_XDCLINT_KINDS";
  std::set<std::string> known;
  std::istringstream words(found[1]);
  for (std::string word; words >> word;) known.insert(word);

  std::istringstream help(test::runLintInProcess({"--help"}).out);
  bool inKinds = false;
  std::set<std::string> listed;
  std::regex kindLine(R"(^  ([a-z][a-z0-9-]*) )");
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("Kinds", 0) == 0) inKinds = true;
    if (inKinds && std::regex_search(line, found, kindLine)) listed.insert(found[1]);
  }
  ASSERT_FALSE(listed.empty()) << "xdclint --help lists no kinds";
  for (const std::string& kind : listed) EXPECT_TRUE(known.count(kind)) << kind;
}

}  // namespace
}  // namespace qorven
