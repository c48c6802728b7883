// The option reader of xdcdump and xdclint. It neither prints nor exits.
//
// Each argument is one option, matched whole against the rows of a table,
// in the table's order: no clusters, no abbreviations, no value in the
// argument that follows. A row's name is written as the user types it,
// dashes included ("--json", "-h"), and its form says what may follow it:
//   LONG_FLAG      nothing:                   --json
//   LONG_VALUE     "=" and a value, maybe "":  --format=json  --format=
//   LONG_ATTACHED  anything, straight after:  -Wall  -Wno-edge-blank  -W
// Classified without the table:
//   "--"                         the end of the options, once; later, an operand
//   "-", "", "x", anything after  an operand
//   "-..." matching no row       unknown
// A flag given a value and a value row given none are told apart from a
// typo, so that a tool may word them apart; xdcdump and xdclint call all
// three an unknown option.
//
// Example: with rows {"--json", LONG_FLAG, 1} and {"--format", LONG_VALUE, 2},
//   xdclint --format=sarif -- --json a
// reads 2 (value "sarif"), LONG_OPTIONS_END, then two LONG_OPERANDs
// ("--json" and "a"), then LONG_DONE.
#ifndef QORVEN_IO_LONG_OPTIONS_H_
#define QORVEN_IO_LONG_OPTIONS_H_

namespace qorven {

enum LongOptionForm { LONG_FLAG, LONG_VALUE, LONG_ATTACHED };

// One option a tool knows; a table of them ends with a row whose name is null.
struct LongOption {
  const char* name;
  LongOptionForm form;
  int id;  // what readLongOption returns for it: 0 or more
};

// What readLongOption returns for what is not an option of the table.
constexpr int LONG_DONE = -1;              // no argument is left
constexpr int LONG_OPERAND = -2;           // `argument` is no option
constexpr int LONG_OPTIONS_END = -3;       // the "--" after which all are operands
constexpr int LONG_UNKNOWN = -4;           // a "-..." that no row names
constexpr int LONG_MISSING_VALUE = -5;     // a LONG_VALUE row without "="
constexpr int LONG_UNEXPECTED_VALUE = -6;  // a LONG_FLAG row with "=..."

struct LongOptionReader {
  int index = 1;  // the argument the next call reads
  bool optionsEnded = false;
  const char* argument = nullptr;  // the argument last read, whole
  const char* value = nullptr;     // its value, for LONG_VALUE and LONG_ATTACHED rows
};

// Reads argv[reader.index] and steps past it. Returns the id of its row,
// or one of the LONG_ results above.
int readLongOption(LongOptionReader& reader, int argc, const char* const argv[],
                   const LongOption* table);

}  // namespace qorven

#endif  // QORVEN_IO_LONG_OPTIONS_H_
