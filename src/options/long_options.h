// The option reader of xdcdump and xdclint, which reads long options as GNU
// tools do. It neither prints, nor exits, nor allocates.
//
// Each call reads one option, from one argument or, for a value given as the
// next argument, two; no clusters. A row's name is written as the user types
// it, dashes included ("--json", "-h"), and its form says what may follow it:
//   LONG_FLAG      nothing:                              --json
//   LONG_VALUE     "=" and a value, maybe "", or the     --format=json  --format=
//                  next argument, whatever it begins     --format json  --format -x
//                  with:
//   LONG_OPTIONAL  nothing, or "=" and a value; the      --color  --color=never
//                  next argument is never its value:
//   LONG_ATTACHED  anything, straight after:             -Wall  -Wno-edge-blank  -W
// An argument that begins with "--" may give the name of a LONG_FLAG,
// LONG_VALUE or LONG_OPTIONAL row that begins with "--" cut short, as long
// as no row of another id begins so too: "--form=json" is "--format=json".
// A name given whole always wins over the longer ones it begins ("--name"
// of "--names"), and rows of whole names are matched in the table's order.
// A LONG_ATTACHED row is matched only by its whole name, whatever follows
// it: what comes after a part of its name would be its value.
// Classified without the table:
//   "--"                          the end of the options, once; later, an operand
//   "-", "", "x", anything after   an operand
//   "-..." matching no row         unknown
// A flag given a value and a value row at the end without one are told
// apart from a typo, so that a tool may word them apart; xdcdump and xdclint
// call all three an unknown option.
//
// Example: with rows {"--json", LONG_FLAG, 1} and {"--format", LONG_VALUE, 2},
//   xdclint --form sarif -- --json a
// reads 2 (value "sarif", two arguments), LONG_OPTIONS_END, then two
// LONG_OPERANDs ("--json" and "a"), then LONG_DONE.
#ifndef QORVEN_OPTIONS_LONG_OPTIONS_H_
#define QORVEN_OPTIONS_LONG_OPTIONS_H_

#include <cstddef>

namespace qorven {

enum LongOptionForm { LONG_FLAG, LONG_VALUE, LONG_OPTIONAL, LONG_ATTACHED };

// One option a tool knows; a table of them ends with a row whose name is null.
struct LongOption {
  const char* name;
  LongOptionForm form;
  int id;  // what readLongOption returns for it: 0 or more
  // The lines a tool's --help shows for it, whole ("  --json  print ...\n"),
  // shown in the table's order by printOptionHelp (tool_help.h); null on a
  // row whose option the lines of another of its rows show.
  const char* help = nullptr;
};

// What readLongOption returns for what is not an option of the table.
constexpr int LONG_DONE = -1;              // no argument is left
constexpr int LONG_OPERAND = -2;           // `argument` is no option
constexpr int LONG_OPTIONS_END = -3;       // the "--" after which all are operands
constexpr int LONG_UNKNOWN = -4;           // a "-..." that no row names
constexpr int LONG_MISSING_VALUE = -5;     // a LONG_VALUE row, the last argument, without "="
constexpr int LONG_UNEXPECTED_VALUE = -6;  // a LONG_FLAG row with "=..."
constexpr int LONG_AMBIGUOUS = -7;         // a "--..." that begins the names of rows of two ids

struct LongOptionReader {
  int index = 1;  // the argument the next call reads
  bool optionsEnded = false;
  const char* argument = nullptr;  // the argument last read, whole: the option's own
  // Its value, for LONG_VALUE and LONG_ATTACHED rows and a LONG_OPTIONAL row
  // given "="; nullptr for a flag and a bare LONG_OPTIONAL row.
  const char* value = nullptr;
};

// Reads the option at argv[reader.index] and steps past it, and past its
// value where that is the next argument. Returns the id of its row, or one of
// the LONG_ results above.
int readLongOption(LongOptionReader& reader, int argc, const char* const argv[],
                   const LongOption* table);

// The next row after `after` (from the first, when `after` is null) whose
// name `argument` ("--name" or "--name=VALUE") cuts short, or nullptr: after
// LONG_AMBIGUOUS, the rows it could have meant.
const LongOption* nextAbbreviatedRow(const LongOption* table, const char* argument,
                                     const LongOption* after);

// Writes "ambiguous option ARGUMENT: --a, --b or --c", the rows it could
// have meant in the order of their names, into `text` (cut to `size`, always
// ended), for a tool's message after LONG_AMBIGUOUS, whatever the order of
// the table's rows.
void describeAmbiguousOption(const LongOption* table, const char* argument, char* text,
                             std::size_t size);

}  // namespace qorven

#endif  // QORVEN_OPTIONS_LONG_OPTIONS_H_
