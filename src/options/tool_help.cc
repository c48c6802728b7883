#include "options/tool_help.h"

namespace qorven {

void printOptionHelp(const LongOption* table, std::FILE* out) {
  for (const LongOption* row = table; row->name != nullptr; ++row) {
    if (row->help != nullptr) std::fputs(row->help, out);
  }
}

}  // namespace qorven
