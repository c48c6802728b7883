#include "io/long_options.h"

#include <cstring>

namespace qorven {

namespace {

// How `arg` stands to `row`: its id, or a LONG_ result; `value` is set for
// a row whose form carries one.
int matchRow(const char* arg, const LongOption& row, const char** value) {
  std::size_t length = std::strlen(row.name);
  if (std::strncmp(arg, row.name, length) != 0) return LONG_UNKNOWN;
  const char* rest = arg + length;
  switch (row.form) {
    case LONG_ATTACHED:
      *value = rest;
      return row.id;
    case LONG_VALUE:
      if (*rest == '\0') return LONG_MISSING_VALUE;
      if (*rest != '=') return LONG_UNKNOWN;
      *value = rest + 1;
      return row.id;
    case LONG_FLAG:
      if (*rest == '\0') return row.id;
      return *rest == '=' ? LONG_UNEXPECTED_VALUE : LONG_UNKNOWN;
  }
  return LONG_UNKNOWN;
}

}  // namespace

int readLongOption(LongOptionReader& reader, int argc, const char* const argv[],
                   const LongOption* table) {
  reader.argument = nullptr;
  reader.value = nullptr;
  if (reader.index >= argc) return LONG_DONE;
  const char* arg = argv[reader.index++];
  reader.argument = arg;
  if (reader.optionsEnded || arg[0] != '-' || arg[1] == '\0') return LONG_OPERAND;
  if (std::strcmp(arg, "--") == 0) {
    reader.optionsEnded = true;
    return LONG_OPTIONS_END;
  }
  for (const LongOption* row = table; row->name != nullptr; ++row) {
    int matched = matchRow(arg, *row, &reader.value);
    // A later row may name what this one only begins ("--name" and
    // "--names"), so only a match or a misused value ends the search.
    if (matched != LONG_UNKNOWN) return matched;
  }
  return LONG_UNKNOWN;
}

}  // namespace qorven
