#include "options/tool_help.h"

#include <cstring>

namespace qorven {

void printOptionHelp(const LongOption* table, std::FILE* out) {
  for (const LongOption* row = table; row->name != nullptr; ++row) {
    if (row->help != nullptr) std::fputs(row->help, out);
  }
}

int helpOrVersionWord(const char* argument) {
  if (std::strcmp(argument, "--help") == 0) return HELP_OPTION;
  if (std::strcmp(argument, "--version") == 0) return VERSION_OPTION;
  return -1;
}

void answerHelpOrVersion(int option, const ToolHelp& tool, std::FILE* out) {
  if (option == VERSION_OPTION) {
    std::fprintf(out, "%s %s\n", tool.name, QORVEN_VERSION);
  } else {
    tool.printUsage(out);
  }
}

}  // namespace qorven
