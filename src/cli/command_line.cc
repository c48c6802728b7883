#include "cli/command_line.h"

#include "cli/option_scanner.h"
#include "xdc/generators.h"

namespace qorven {

namespace {

// clang-format off
constexpr const char* USAGE_TEXT[] = {
    "QORVEN Ver 1.10. ",
    "\n",
    "USAGE: qorven [options] [InputFile] OutputFile\n\n",
    "-n => Generate XDC data for an MT safe OZT. (qorven -n OutputFile)\n",
    "-f => Generate XDC data for funnelling APIs listed in InputFile\n",
    "\t(qorven -f InputFile OutputFile)\n",
    "-b => Generate v4.11 SMP compatible XDC data for NOT funnelling any API\n",
    "\t(qorven -b OutputFile)\n",
    "-d => Generate v4.11 SMP compatible XDC data for NOT funnelling APIs listed in InputFile\n",
    "\t(qorven -d InputFile OuputFile)\n",
    "-u => Generate XDC data to declare an OZT to be MT unsafe\n",
    "\t(qorven -u OutputFile)\n",
    "-p => Generate XDC data to mark the OZT preemptible\n",
    "-a AppName => Generate XDC data to load OZT in application <AppName>\n\n",
    "InputFile: If required, contains a list of APIs, one per line without\n",
    "\t\tleading or trailing white spaces or trailing commas.\n",
    "OutputFile: File to which the generated XDC data will be written.\n",
};
// clang-format on

struct FlagOption {
  char letter;
  OptionFlags flag;
};

// The options that take part in conflicts.
constexpr FlagOption FLAG_OPTIONS[] = {
    {'b', OPT_SMP_ALL}, {'d', OPT_SMP_LIST},    {'f', OPT_FUNNEL},
    {'n', OPT_MT_SAFE}, {'p', OPT_PREEMPTIBLE}, {'u', OPT_MT_UNSAFE},
};

// A later option `letter` cannot join an earlier `earlier`. The tests for one
// letter run in this order, and the first that finds its flag set wins.
struct Conflict {
  char letter;
  OptionFlags earlier;
  const char* message;
};

constexpr Conflict CONFLICTS[] = {
    {'b', OPT_MT_UNSAFE, "QORVEN -b cannot be used with -u\n"},
    {'b', OPT_MT_SAFE, "QORVEN: -b cannot be used with -n\n"},
    {'b', OPT_FUNNEL, "QORVEN: -b cannot be used with -f\n"},
    {'b', OPT_SMP_LIST, "QORVEN: -b cannot be used with -d\n"},
    {'d', OPT_MT_SAFE, "QORVEN: -d cannot be used with -n\n"},
    {'d', OPT_SMP_ALL, "QORVEN: -d cannot be used with -b\n"},
    {'d', OPT_FUNNEL, "QORVEN: -d cannot be used with -f\n"},
    {'f', OPT_MT_SAFE, "QORVEN: -f cannot be used with -n\n"},
    {'f', OPT_SMP_ALL, "QORVEN: -f cannot be used with -b\n"},
    {'f', OPT_SMP_LIST, "QORVEN: -f cannot be used with -d\n"},
    {'n', OPT_MT_UNSAFE, "QORVEN -n cannot be used with -u\n"},
    {'n', OPT_FUNNEL, "QORVEN: -n cannot be used with -f\n"},
    {'n', OPT_SMP_ALL, "QORVEN: -n cannot be used with -b\n"},
    {'n', OPT_SMP_LIST, "QORVEN: -n cannot be used with -d\n"},
    {'p', OPT_MT_UNSAFE, "QORVEN: -p cannot be used with -u\n"},
    {'u', OPT_PREEMPTIBLE, "QORVEN: -u cannot be used with -p\n"},
    {'u', OPT_MT_SAFE, "QORVEN: -u cannot be used with -n\n"},
    {'u', OPT_SMP_ALL, "QORVEN: -u cannot be used with -b\n"},
};

struct Mode {
  OptionFlags flag;  // 0 for the default mode, which closes the table
  int positionalCount;
  const char* countMessage;
  int (*generate)(const char* const paths[], OptionFlags flags, const char* applicationName,
                  const Console& console);
};

// clang-format off
constexpr Mode MODES[] = {
    {OPT_MT_SAFE, 1, MSG_MISSING_OUTPUT,
     [](const char* const paths[], OptionFlags flags, const char* app, const Console& console) {
       return generateMtSafe(paths[0], flags, app, console);
     }},
    {OPT_FUNNEL, 2, MSG_MISSING_INPUT_OR_OUTPUT,
     [](const char* const paths[], OptionFlags flags, const char* app, const Console& console) {
       return generateFunnelList(paths[0], paths[1], flags, app, console);
     }},
    {OPT_SMP_ALL, 1, MSG_MISSING_OUTPUT,
     [](const char* const paths[], OptionFlags flags, const char* app, const Console& console) {
       return generateSmpAll(paths[0], flags, app, console);
     }},
    {OPT_SMP_LIST, 2, MSG_MISSING_INPUT_OR_OUTPUT,
     [](const char* const paths[], OptionFlags flags, const char* app, const Console& console) {
       return generateSmpList(paths[0], paths[1], flags, app, console);
     }},
    {0, 1, MSG_MISSING_OUTPUT,
     [](const char* const paths[], OptionFlags flags, const char* app, const Console& console) {
       return generateModuleInfo(paths[0], flags, app, console);
     }},
};
// clang-format on

// Adds the flag of option `letter` unless it conflicts with an earlier
// option; returns 1 after printing the conflict.
int addFlagOption(char letter, OptionFlags& flags, std::FILE* out) {
  for (const Conflict& conflict : CONFLICTS) {
    if (conflict.letter == letter && (flags & conflict.earlier) != 0) {
      std::fputs(conflict.message, out);
      return 1;
    }
  }
  for (const FlagOption& option : FLAG_OPTIONS) {
    if (option.letter == letter) flags |= option.flag;
  }
  return 0;
}

}  // namespace

void printUsage(std::FILE* out) {
  for (const char* line : USAGE_TEXT) std::fputs(line, out);
}

int dispatchMode(OptionFlags flags, int count, const char* const positional[],
                 const char* applicationName, const Console& console) {
  if ((flags & OPT_HELP) != 0) {
    printUsage(console.out);
    return 0;
  }
  const Mode* mode = MODES;
  while (mode->flag != 0 && (flags & mode->flag) == 0) ++mode;
  if (count != mode->positionalCount) {
    std::fputs(mode->countMessage, console.out);
    return 1;
  }
  return mode->generate(positional, flags, applicationName, console);
}

int runCommandLine(int argc, const char* const argv[], const Console& console) {
  if (argc <= 1) {
    printUsage(console.out);
    return 1;
  }
  const char* applicationName = nullptr;
  OptionFlags flags = 0;
  OptionScanner scanner;
  for (;;) {
    int result = scanOption(scanner, argc, argv, OPTION_STRING);
    if (result == SCAN_END) break;
    if (result >= 'A' && result <= 'Z') result += 'a' - 'A';
    switch (result) {
      case SCAN_MISSING_ARGUMENT:
        std::fprintf(console.out, MSG_MISSING_ARGUMENT, scanner.optionChar);
        return 1;
      case SCAN_UNKNOWN:
        std::fprintf(console.out, MSG_UNKNOWN_OPTION, scanner.optionChar);
        std::fputs(MSG_HELP_HINT, console.out);
        break;
      case 'a':
        applicationName = scanner.optionArgument;
        flags |= OPT_APP_NAME;
        break;
      case 'h':
        flags |= OPT_HELP;
        break;
      case 'b':
      case 'd':
      case 'f':
      case 'n':
      case 'p':
      case 'u':
        if (addFlagOption(static_cast<char>(result), flags, console.out) != 0) return 1;
        break;
      default:
        break;
    }
  }
  return dispatchMode(flags, argc - scanner.optionIndex, argv + scanner.optionIndex,
                      applicationName, console);
}

}  // namespace qorven
