#include "cli/command_line.h"

#include <array>
#include <string_view>

#include "cli/option_scanner.h"
#include "options/tool_help.h"
#include "xdc/file_writer.h"
#include "xdc/generators.h"

namespace qorven {

namespace {

constexpr const char* MSG_MISSING_ARGUMENT = "QORVEN: Option -%c requires an argument\n";
constexpr const char* MSG_UNKNOWN_OPTION = "QORVEN: Unknown option -%c\n";
constexpr const char* MSG_HELP_HINT = "Use QORVEN -h for help\n";
constexpr const char* MSG_MISSING_OUTPUT = "QORVEN: Missing output file name\n";
constexpr const char* MSG_MISSING_INPUT_OR_OUTPUT =
    "QORVEN: Input file name or output file name missing\n";
constexpr const char* MSG_SAME_FILE = "QORVEN: Input file and output file are the same file\n";
constexpr const char* MSG_LIST_TOO_LARGE =
    "QORVEN: %s holds too many API names: the XDC data would exceed 4294967295 bytes\n";
constexpr const char* MSG_WRITE_ERROR = "Error writing to output file\n";
constexpr const char* MSG_APP_HEADER_WRITE_ERROR =
    "Error writing App name record header to output file\n";
constexpr const char* MSG_APP_NAME_WRITE_ERROR = "Error writing App name to output file\n";
constexpr const char* MSG_OUTPUT_CHANGED =
    "QORVEN: %s was replaced by another file during the run and is left as it is\n";

// An earlier option that a later one cannot join, and what is said then.
struct Conflict {
  OptionFlags earlier;
  const char* message;
};

// Every option once. `spelling` is how the letter stands in the option
// string (both cases, then ":" when it takes an argument); the letter the
// scan folds to is its lower case. The conflicts are tested in their order
// and the first whose flag is already set ends the run.
struct Option {
  const char* spelling;
  OptionFlags flag;
  Conflict conflicts[4];
};

// clang-format off
constexpr Option OPTIONS[] = {
    {"Pp", OPT_PREEMPTIBLE, {{OPT_MT_UNSAFE, "QORVEN: -p cannot be used with -u\n"}}},
    {"Dd", OPT_SMP_LIST, {{OPT_MT_SAFE, "QORVEN: -d cannot be used with -n\n"},
                          {OPT_SMP_ALL, "QORVEN: -d cannot be used with -b\n"},
                          {OPT_FUNNEL, "QORVEN: -d cannot be used with -f\n"}}},
    {"Hh", OPT_HELP, {}},
    {"Uu", OPT_MT_UNSAFE, {{OPT_PREEMPTIBLE, "QORVEN: -u cannot be used with -p\n"},
                           {OPT_MT_SAFE, "QORVEN: -u cannot be used with -n\n"},
                           {OPT_SMP_ALL, "QORVEN: -u cannot be used with -b\n"}}},
    {"Nn", OPT_MT_SAFE, {{OPT_MT_UNSAFE, "QORVEN -n cannot be used with -u\n"},
                         {OPT_FUNNEL, "QORVEN: -n cannot be used with -f\n"},
                         {OPT_SMP_ALL, "QORVEN: -n cannot be used with -b\n"},
                         {OPT_SMP_LIST, "QORVEN: -n cannot be used with -d\n"}}},
    {"Ff", OPT_FUNNEL, {{OPT_MT_SAFE, "QORVEN: -f cannot be used with -n\n"},
                        {OPT_SMP_ALL, "QORVEN: -f cannot be used with -b\n"},
                        {OPT_SMP_LIST, "QORVEN: -f cannot be used with -d\n"}}},
    {"bB", OPT_SMP_ALL, {{OPT_MT_UNSAFE, "QORVEN -b cannot be used with -u\n"},
                         {OPT_MT_SAFE, "QORVEN: -b cannot be used with -n\n"},
                         {OPT_FUNNEL, "QORVEN: -b cannot be used with -f\n"},
                         {OPT_SMP_LIST, "QORVEN: -b cannot be used with -d\n"}}},
    {"A:a:", OPT_APP_NAME, {}},
};
// clang-format on

// What -h and --help print: the tool's historic text, which names every
// option of the table above but -h itself; a test holds it to the table.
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

// Option letters count in either case.
constexpr int foldLetter(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

constexpr int foldedLetter(const Option& option) { return foldLetter(option.spelling[0]); }

constexpr bool takesArgument(const Option& option) {
  return std::string_view(option.spelling).find(':') != std::string_view::npos;
}

// A leading ":" asks the scanner to report a missing argument as such.
constexpr std::size_t optionStringLength() {
  std::size_t length = 1;
  for (const Option& option : OPTIONS) length += std::string_view(option.spelling).size();
  return length;
}

constexpr std::array<char, optionStringLength() + 1> makeOptionString() {
  std::array<char, optionStringLength() + 1> text{};
  std::size_t at = 0;
  text[at++] = ':';
  for (const Option& option : OPTIONS) {
    for (char c : std::string_view(option.spelling)) text[at++] = c;
  }
  return text;
}

constexpr std::array<char, optionStringLength() + 1> OPTION_STRING_TEXT = makeOptionString();

const Option* findOption(int folded) {
  for (const Option& option : OPTIONS) {
    if (foldedLetter(option) == folded) return &option;
  }
  return nullptr;
}

struct Mode {
  OptionFlags flag;     // 0 for the default mode, which closes the table
  int positionalCount;  // the output path, after the list path when there are two
  const char* countMessage;
  XdcFile (*generate)(const XdcRequest& request);
};

constexpr Mode MODES[] = {
    {OPT_MT_SAFE, 1, MSG_MISSING_OUTPUT, generateMtSafe},
    {OPT_FUNNEL, 2, MSG_MISSING_INPUT_OR_OUTPUT, generateFunnelList},
    {OPT_SMP_ALL, 1, MSG_MISSING_OUTPUT, generateSmpAll},
    {OPT_SMP_LIST, 2, MSG_MISSING_INPUT_OR_OUTPUT, generateSmpList},
    {0, 1, MSG_MISSING_OUTPUT, generateModuleInfo},
};

// Adds the flag of `option` unless it conflicts with an earlier option;
// returns 1 after printing the conflict.
int addOption(const Option& option, OptionFlags& flags, std::FILE* out) {
  for (const Conflict& conflict : option.conflicts) {
    if (conflict.message != nullptr && (flags & conflict.earlier) != 0) {
      std::fputs(conflict.message, out);
      return 1;
    }
  }
  flags |= option.flag;
  return 0;
}

const char* writeErrorMessage(XdcRecord record) {
  switch (record) {
    case RECORD_APPLICATION_BAG:
      return MSG_APP_HEADER_WRITE_ERROR;
    case RECORD_APPLICATION_NAME:
      return MSG_APP_NAME_WRITE_ERROR;
    default:
      return MSG_WRITE_ERROR;
  }
}

// Says what a failed write went wrong on; returns the exit status.
int report(const XdcWriteResult& result, const Console& console) {
  switch (result.failure) {
    case XDC_OK:
      return 0;
    case XDC_SYSTEM_ERROR:
      printSystemError(console, result.path, result.error);
      break;
    case XDC_SAME_FILE:
      std::fputs(MSG_SAME_FILE, console.out);
      break;
    case XDC_LIST_TOO_LARGE:
      std::fprintf(console.out, MSG_LIST_TOO_LARGE, result.path);
      break;
    case XDC_WRITE_FAILED:
      // The writer's message, then why, as the system tells it.
      std::fputs(writeErrorMessage(result.record), console.out);
      printSystemError(console, result.path, result.error);
      break;
    case XDC_RENAME_FAILED:
      std::fputs(MSG_WRITE_ERROR, console.out);
      printSystemError(console, result.path, result.error);
      break;
    case XDC_OUTPUT_CHANGED:
      std::fprintf(console.out, MSG_OUTPUT_CHANGED, result.path);
      break;
  }
  return 1;
}

}  // namespace

const char* const OPTION_STRING = OPTION_STRING_TEXT.data();

void printUsage(std::FILE* out) {
  for (const char* line : USAGE_TEXT) std::fputs(line, out);
}

namespace {

constexpr ToolHelp QORVEN_HELP = {"qorven", printUsage};

// The two long options every GNU user types first. Read letter by letter,
// "--version" held an "n" and wrote an MT-safe file nobody asked for, so an
// argument that is exactly one of these words, where the scanner would
// begin an option, is read whole and ends the run. Any other spelling keeps
// the letter-by-letter reading older scripts rely on. Returns HELP_OPTION,
// VERSION_OPTION or -1.
int findWholeWord(const OptionScanner& scanner, int argc, const char* const argv[]) {
  if (scanner.optionCharPos != 0 || scanner.optionIndex >= argc) return -1;
  const char* argument = argv[scanner.optionIndex];
  if (argument == nullptr) return -1;
  return helpOrVersionWord(argument);
}

// Runs the mode that `flags` select with the `count` positional arguments and
// returns the exit status.
int dispatchMode(OptionFlags flags, int count, const char* const positional[],
                 const char* applicationName, const Console& console) {
  if ((flags & OPT_HELP) != 0) {
    answerHelpOrVersion(HELP_OPTION, QORVEN_HELP, console.out);
    return 0;
  }
  const Mode* mode = MODES;
  while (mode->flag != 0 && (flags & mode->flag) == 0) ++mode;
  if (count != mode->positionalCount) {
    std::fputs(mode->countMessage, console.out);
    return 1;
  }
  XdcRequest request;
  request.applicationName = (flags & OPT_APP_NAME) != 0 ? applicationName : nullptr;
  request.preemptible = (flags & OPT_PREEMPTIBLE) != 0;
  request.mtUnsafe = (flags & OPT_MT_UNSAFE) != 0;
  request.listPath = count == 2 ? positional[0] : nullptr;
  // What is printed so far goes out before the output is opened: with the
  // output on standard output's own file (/dev/stdout), bytes still
  // buffered would land inside it at exit.
  flushConsole(console);
  return report(writeXdcFile(mode->generate(request), positional[count - 1]), console);
}

int runOptions(int argc, const char* const argv[], const Console& console) {
  if (argc <= 1) {
    printUsage(console.out);
    return 1;
  }
  const char* applicationName = nullptr;
  OptionFlags flags = 0;
  OptionScanner scanner;
  for (;;) {
    if (int word = findWholeWord(scanner, argc, argv); word >= 0) {
      answerHelpOrVersion(word, QORVEN_HELP, console.out);
      return 0;
    }
    int result = scanOption(scanner, argc, argv, OPTION_STRING);
    if (result == SCAN_END) break;
    if (result == SCAN_MISSING_ARGUMENT) {
      std::fprintf(console.out, MSG_MISSING_ARGUMENT, scanner.optionChar);
      return 1;
    }
    if (result == SCAN_UNKNOWN) {
      std::fprintf(console.out, MSG_UNKNOWN_OPTION, scanner.optionChar);
      std::fputs(MSG_HELP_HINT, console.out);
      continue;
    }
    // Every other result is a letter of the option string, so of an option.
    const Option& option = *findOption(foldLetter(result));
    if (addOption(option, flags, console.out) != 0) return 1;
    if (takesArgument(option)) applicationName = scanner.optionArgument;
  }
  return dispatchMode(flags, argc - scanner.optionIndex, argv + scanner.optionIndex,
                      applicationName, console);
}

}  // namespace

int runCommandLine(int argc, const char* const argv[], const Console& console) {
  return finishConsole(console, "qorven", runOptions(argc, argv, console));
}

}  // namespace qorven
