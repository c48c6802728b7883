#include "options/long_options.h"

#include <cstring>

namespace qorven {

namespace {

// The length of the name an argument gives: up to its first "=", or all of it.
std::size_t nameLength(const char* arg) {
  const char* equals = std::strchr(arg, '=');
  return equals != nullptr ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
}

// Whether `arg`, whose name is `length` long, gives the whole name of `row`;
// a LONG_ATTACHED row's name is the start of the argument, whatever follows.
bool namesWhole(const char* arg, std::size_t length, const LongOption& row) {
  std::size_t rowLength = std::strlen(row.name);
  if (row.form != LONG_ATTACHED && rowLength != length) return false;
  return std::strncmp(arg, row.name, rowLength) == 0;
}

// Whether `arg`'s name, `length` long, cuts the long name of `row` short.
// Something must follow the "--": "--=x" abbreviates nothing.
bool abbreviates(const char* arg, std::size_t length, const LongOption& row) {
  if (row.form == LONG_ATTACHED || length <= 2) return false;
  if (std::strncmp(row.name, "--", 2) != 0) return false;
  return std::strlen(row.name) > length && std::strncmp(arg, row.name, length) == 0;
}

// Takes `row` for the argument just read, `rest` being what follows its
// name there; reads the next argument as its value where the form says so.
int takeRow(LongOptionReader& reader, int argc, const char* const argv[], const LongOption& row,
            const char* rest) {
  switch (row.form) {
    case LONG_ATTACHED:
      reader.value = rest;
      return row.id;
    case LONG_FLAG:
      return *rest == '\0' ? row.id : LONG_UNEXPECTED_VALUE;
    case LONG_OPTIONAL:
      if (*rest == '=') reader.value = rest + 1;
      return row.id;
    case LONG_VALUE:
      if (*rest == '=') {
        reader.value = rest + 1;
        return row.id;
      }
      // The next argument is the value whatever it is, "--" and "-x"
      // included, as getopt_long takes a required argument.
      if (reader.index >= argc) return LONG_MISSING_VALUE;
      reader.value = argv[reader.index++];
      return row.id;
  }
  return LONG_UNKNOWN;
}

// Appends `piece` to the `used` bytes of `text`, as much as `size` holds.
void append(char* text, std::size_t size, std::size_t* used, const char* piece) {
  std::size_t length = std::strlen(piece);
  if (length > size - 1 - *used) length = size - 1 - *used;
  std::memcpy(text + *used, piece, length);
  *used += length;
  text[*used] = '\0';
}

// The row `argument` cuts short whose name comes first after the name of
// `after` (from the first, when `after` is null), or nullptr: the candidates
// in the order of their names, whatever the table's.
const LongOption* nextCandidateByName(const LongOption* table, const char* argument,
                                      const LongOption* after) {
  const LongOption* first = nullptr;
  for (const LongOption* row = nextAbbreviatedRow(table, argument, nullptr); row != nullptr;
       row = nextAbbreviatedRow(table, argument, row)) {
    if (after != nullptr && std::strcmp(row->name, after->name) <= 0) continue;
    if (first == nullptr || std::strcmp(row->name, first->name) < 0) first = row;
  }
  return first;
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
  std::size_t length = nameLength(arg);
  for (const LongOption* row = table; row->name != nullptr; ++row) {
    if (!namesWhole(arg, length, *row)) continue;
    std::size_t taken = row->form == LONG_ATTACHED ? std::strlen(row->name) : length;
    return takeRow(reader, argc, argv, *row, arg + taken);
  }
  // No whole name: the one option whose name this begins, if only one
  // does. Two rows of one id and form are one option under two names.
  const LongOption* meant = nextAbbreviatedRow(table, arg, nullptr);
  for (const LongOption* other = meant; other != nullptr;
       other = nextAbbreviatedRow(table, arg, other)) {
    if (other->id != meant->id || other->form != meant->form) return LONG_AMBIGUOUS;
  }
  if (meant == nullptr) return LONG_UNKNOWN;
  return takeRow(reader, argc, argv, *meant, arg + length);
}

const LongOption* nextAbbreviatedRow(const LongOption* table, const char* argument,
                                     const LongOption* after) {
  std::size_t length = nameLength(argument);
  for (const LongOption* row = after != nullptr ? after + 1 : table; row->name != nullptr; ++row) {
    if (abbreviates(argument, length, *row)) return row;
  }
  return nullptr;
}

void describeAmbiguousOption(const LongOption* table, const char* argument, char* text,
                             std::size_t size) {
  if (size == 0) return;
  std::size_t used = 0;
  text[0] = '\0';
  append(text, size, &used, "ambiguous option ");
  append(text, size, &used, argument);
  append(text, size, &used, ": ");
  const LongOption* row = nextCandidateByName(table, argument, nullptr);
  for (bool first = true; row != nullptr; first = false) {
    const LongOption* next = nextCandidateByName(table, argument, row);
    if (!first) append(text, size, &used, next != nullptr ? ", " : " or ");
    append(text, size, &used, row->name);
    row = next;
  }
}

}  // namespace qorven
