// The pairs of options that qorven refuses are stated once, in its table of
// options; the zsh completion repeats them so that it never offers a refused
// option. This holds the completion to what the command does.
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

// What the zsh completion excludes beside each option: its spec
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

TEST(RefusedPairs, TheZshCompletionExcludesWhatTheCommandRefuses) {
  std::ifstream file(QORVEN_SOURCE_DIR "/completions/zsh/_qorven");
  ASSERT_TRUE(file) << "no zsh completion";
  std::stringstream completion;
  completion << file.rdbuf();
  Exclusions zsh = excludedByZsh(completion.str());
  Exclusions command = refusedByTheCommand();
  for (const char* option : PAIRED_OPTIONS) {
    SCOPED_TRACE(option);
    ASSERT_TRUE(zsh.count(option)) << "the completion offers no " << option;
    EXPECT_EQ(zsh[option], command[option]);
  }
}

}  // namespace
}  // namespace qorven
