#include "cli/option_scanner.h"

#include <cstring>

namespace qorven {

namespace {

void nextArgument(OptionScanner& scanner) {
  ++scanner.optionIndex;
  scanner.optionCharPos = 0;
}

// Moves past the letter just taken, and past its argument when it was the last.
void advance(OptionScanner& scanner, const char* argument) {
  ++scanner.optionCharPos;
  if (argument[scanner.optionCharPos] == '\0') nextArgument(scanner);
}

}  // namespace

int scanOption(OptionScanner& scanner, int argc, const char* const argv[],
               const char* optionString) {
  if (scanner.optionIndex >= argc || argv[scanner.optionIndex] == nullptr) return SCAN_END;
  const char* argument = argv[scanner.optionIndex];
  if (scanner.optionCharPos == 0) {
    // A lone "-" ends the options and stays unscanned, so a further call
    // ends again instead of reading past it.
    if (argument[0] != '-' || argument[1] == '\0') return SCAN_END;
    scanner.optionCharPos = 1;
  }

  char letter = argument[scanner.optionCharPos];
  scanner.optionChar = static_cast<signed char>(letter);
  scanner.optionArgument = nullptr;

  const char* found = std::strchr(optionString, letter);
  if (found == nullptr) {
    advance(scanner, argument);
    return SCAN_UNKNOWN;
  }
  if (found[1] != ':') {
    advance(scanner, argument);
    return scanner.optionChar;
  }

  if (argument[scanner.optionCharPos + 1] != '\0') {
    scanner.optionArgument = argument + scanner.optionCharPos + 1;
    nextArgument(scanner);
    return scanner.optionChar;
  }
  nextArgument(scanner);
  if (scanner.optionIndex >= argc || argv[scanner.optionIndex] == nullptr ||
      argv[scanner.optionIndex][0] == '-') {
    return SCAN_MISSING_ARGUMENT;
  }
  scanner.optionArgument = argv[scanner.optionIndex];
  nextArgument(scanner);
  return scanner.optionChar;
}

}  // namespace qorven
