// qorven's own option scanner. It neither prints nor exits.
//
// The option string lists the option letters; a letter followed by ":" takes
// an argument. A leading ":" asks for a missing argument to be reported as
// SCAN_MISSING_ARGUMENT rather than as an unknown option, and, being part of
// the searched text, makes ":" itself a letter without argument.
//
// Forms accepted, with the option string ":PpDdHhUuNnFfbBA:a:":
//   -p -n        one letter per argument
//   -pn          a cluster: -p, then -n
//   -aMyApp      an argument attached to its letter
//   -a MyApp     an argument in the next argument, which may not begin with "-"
// Scanning stops, leaving `optionIndex` at the first positional argument, at
// an argument that does not begin with "-" (an empty one included) and at a
// lone "-". "--" has no special meaning: its second "-" is an unknown letter.
//
// Example: for  qorven -pxaFoo out  the calls return 'p', SCAN_UNKNOWN
// (optionChar 'x'), 'a' (optionArgument "Foo"), then SCAN_END with
// optionIndex 2.
#ifndef QORVEN_CLI_OPTION_SCANNER_H_
#define QORVEN_CLI_OPTION_SCANNER_H_

#include <cstddef>

namespace qorven {

constexpr int SCAN_END = -1;
constexpr int SCAN_UNKNOWN = '?';
constexpr int SCAN_MISSING_ARGUMENT = ':';

struct OptionScanner {
  int optionIndex = 1;  // the argument being scanned
  // Position inside that argument; 0 while it is not yet looked at. Wide
  // enough that a cluster of any length scans like the letters one by one.
  std::size_t optionCharPos = 0;
  int optionChar = 0;  // the letter last scanned, as typed (the byte, sign-extended)
  const char* optionArgument = nullptr;  // the argument of that letter, or none
};

// Returns the next option letter, SCAN_UNKNOWN, SCAN_MISSING_ARGUMENT or
// SCAN_END.
int scanOption(OptionScanner& scanner, int argc, const char* const argv[],
               const char* optionString);

}  // namespace qorven

#endif  // QORVEN_CLI_OPTION_SCANNER_H_
