#include "xdclint/xdclint.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "io/file_io.h"
#include "io/platform.h"
#include "options/long_options.h"
#include "options/tool_help.h"
#include "xdc/api_list_rules.h"
#include "xdclint/lint_report.h"
#include "xdclint/list_check.h"
#include "xdclint/list_fix.h"

namespace qorven {

namespace {

enum LintOptionId {
  LINT_OPT_HELP = HELP_OPTION,
  LINT_OPT_VERSION = VERSION_OPTION,
  LINT_OPT_JSON,
  LINT_OPT_NAMES,
  LINT_OPT_MAX_WARNINGS,
  LINT_OPT_FORMAT,
  LINT_OPT_COLUMN_UNIT,
  LINT_OPT_COLOR,
  LINT_OPT_WARNING,  // -W<kind>, -Wno-<kind>, -Wall and -w
  LINT_OPT_FIX,
};

// What -h and --help print: this head, each option's lines in the order of
// the table, the kinds, then the tail.
constexpr const char* USAGE_HEAD =
    "usage: xdclint [options] LIST...\n"
    "Checks API lists by the rules qorven reads them with and reports each line\n"
    "that gives a name nobody meant, as compilers report code:\n"
    "  apis.txt:12:9: warning: trailing blank is part of the name \"OpenFile \" "
    "[-Wedge-blank]\n"
    "LIST \"-\" is standard input; \"--\" ends the options. A long option may be cut\n"
    "short where no other begins so; the value of an option that needs one follows\n"
    "its \"=\" or is the next argument.\n";

// clang-format off
constexpr LongOption LINT_OPTIONS[] = {
    {"-W", LONG_ATTACHED, LINT_OPT_WARNING,
     "  -W<kind>, -Wno-<kind>  report a kind of mistake, or do not; -Wall: every kind;\n"
     "                         -w: none\n"},
    {"-w", LONG_FLAG, LINT_OPT_WARNING},
    {"--names", LONG_FLAG, LINT_OPT_NAMES,
     "  --names                print every stored name with its line and column\n"},
    {"--fix", LONG_FLAG, LINT_OPT_FIX,
     "  --fix                  write each list again without its edge blanks and\n"
     "                         byte-order mark, then report what is left\n"},
    {"--format", LONG_VALUE, LINT_OPT_FORMAT,
     "  --format=FORMAT        gcc (the default), json, sarif or github\n"},
    {"--json", LONG_FLAG, LINT_OPT_JSON,
     "  --json                 the same as --format=json\n"},
    {"--column-unit", LONG_VALUE, LINT_OPT_COLUMN_UNIT,
     "  --column-unit=UNIT     display (the default: a tab to the next multiple of 8)\n"
     "                         or byte\n"},
    {"--color", LONG_OPTIONAL, LINT_OPT_COLOR,
     "  --color[=WHEN]         auto (the default: on a terminal, unless NO_COLOR is set),\n"
     "                         always or never; --color alone: always\n"},
    {"--max-warnings", LONG_VALUE, LINT_OPT_MAX_WARNINGS,
     "  --max-warnings=N       show at most N warnings of a list (default 100; 0: all)\n"},
    {"--version", LONG_FLAG, LINT_OPT_VERSION,
     "  --version              print the version\n"},
    {"-h", LONG_FLAG, LINT_OPT_HELP},
    {"--help", LONG_FLAG, LINT_OPT_HELP,
     "  -h, --help             print this help\n"},
    {nullptr, LONG_FLAG, 0},
};
// clang-format on

constexpr const char* USAGE_KINDS = "Kinds (* on by default):\n";
constexpr const char* USAGE_TAIL =
    "Exit status: 0 no warning, 1 warnings, 2 a list could not be read or checked to\n"
    "its end, a usage error, or what was found could not be written.\n";

void printUsage(std::FILE* out) {
  std::fputs(USAGE_HEAD, out);
  printOptionHelp(LINT_OPTIONS, out);
  std::fputs(USAGE_KINDS, out);
  // The star stands a blank past the longest kind's name, so no name runs into it.
  int width = 0;
  for (int i = 0; i < LINT_KIND_COUNT; ++i) {
    int length = static_cast<int>(std::strlen(lintKindInfo(static_cast<LintKind>(i)).name));
    if (length > width) width = length;
  }
  for (int i = 0; i < LINT_KIND_COUNT; ++i) {
    const LintKindInfo& info = lintKindInfo(static_cast<LintKind>(i));
    std::fprintf(out, "  %-*s %s %s\n", width, info.name, info.onByDefault ? "*" : " ", info.what);
  }
  std::fputs(USAGE_TAIL, out);
}

constexpr ToolHelp XDCLINT_HELP = {"xdclint", printUsage};

constexpr const char* MSG_USAGE = "xdclint: %s%s (xdclint -h shows the usage)\n";
constexpr const char* MSG_NO_REPORT_MEMORY = "xdclint: no memory for the report\n";

enum ColorChoice { COLOR_AUTO, COLOR_ALWAYS, COLOR_NEVER };

struct RunOptions {
  LintOptions lint = defaultLintOptions();
  bool names = false;
  bool fix = false;
  const ReportFormat* format = &LINT_GCC_FORMAT;
  const char* formatOption = "";  // as given, for a message
  LintColumnUnit unit = LINT_COLUMNS_DISPLAY;
  ColorChoice color = COLOR_AUTO;
  int lists = 0;
  int status = -1;  // set when the command line already decided the run
};

int usageError(const Console& console, const char* what, const char* detail) {
  std::fprintf(console.err, MSG_USAGE, what, detail);
  return XDCLINT_FAILED;
}

// A decimal count, all digits, that fits.
bool parseCount(const char* text, std::uint64_t* value) {
  if (*text == '\0') return false;
  std::uint64_t result = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    unsigned digit = static_cast<unsigned>(*text - '0');
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

// The index of `value` among `words` (null-ended), or -1.
int wordIndex(const char* value, const char* const words[]) {
  for (int i = 0; words[i] != nullptr; ++i) {
    if (std::strcmp(words[i], value) == 0) return i;
  }
  return -1;
}

constexpr const char* const COLUMN_UNITS[] = {"display", "byte", nullptr};
constexpr const char* const COLOR_CHOICES[] = {"auto", "always", "never", nullptr};

// Takes the value of an option that has one.
void takeValueOption(int id, const char* arg, const char* value, RunOptions& options,
                     const Console& console) {
  if (id == LINT_OPT_MAX_WARNINGS) {
    if (!parseCount(value, &options.lint.maxShown)) {
      options.status = usageError(console, "--max-warnings needs a count, not ", value);
    }
  } else if (id == LINT_OPT_FORMAT) {
    options.format = findReportFormat(value);
    options.formatOption = arg;
    if (options.format == nullptr) {
      options.status = usageError(console, "--format is gcc, json, sarif or github, not ", value);
    }
  } else if (id == LINT_OPT_COLUMN_UNIT) {
    int unit = wordIndex(value, COLUMN_UNITS);
    options.unit = static_cast<LintColumnUnit>(unit);
    if (unit < 0) {
      options.status = usageError(console, "--column-unit is display or byte, not ", value);
    }
  } else {
    // A bare --color asks for colour, as ls's and gcc's do.
    int color = value == nullptr ? COLOR_ALWAYS : wordIndex(value, COLOR_CHOICES);
    options.color = static_cast<ColorChoice>(color);
    if (color < 0) {
      options.status = usageError(console, "--color is auto, always or never, not ", value);
    }
  }
}

void takeWarningOption(const char* arg, RunOptions& options, const Console& console) {
  if (std::strcmp(arg, "-Wall") == 0 || std::strcmp(arg, "-w") == 0) {
    // -w turns every kind off, as gcc's does: only a list that cannot be
    // read is then reported.
    for (bool& on : options.lint.enabled) on = arg[1] == 'W';
    return;
  }
  bool on = std::strncmp(arg + 2, "no-", 3) != 0;
  LintKind kind = findLintKind(arg + (on ? 2 : 5));
  if (kind == LINT_KIND_COUNT) {
    options.status = usageError(console, "unknown warning ", arg);
  } else {
    options.lint.enabled[kind] = on;
  }
}

// Takes one option of the table.
void takeOption(int id, const LongOptionReader& reader, RunOptions& options,
                const Console& console) {
  switch (id) {
    case LINT_OPT_HELP:
    case LINT_OPT_VERSION:
      answerHelpOrVersion(id, XDCLINT_HELP, console.out);
      options.status = XDCLINT_CLEAN;
      break;
    case LINT_OPT_JSON:
      options.format = &LINT_JSON_FORMAT;
      options.formatOption = reader.argument;
      break;
    case LINT_OPT_NAMES:
      options.names = true;
      break;
    case LINT_OPT_FIX:
      options.fix = true;
      break;
    case LINT_OPT_WARNING:
      takeWarningOption(reader.argument, options, console);
      break;
    default:
      takeValueOption(id, reader.argument, reader.value, options, console);
      break;
  }
}

RunOptions parseOptions(int argc, const char* const argv[], const Console& console) {
  RunOptions options;
  LongOptionReader reader;
  while (options.status < 0) {
    int found = readLongOption(reader, argc, argv, LINT_OPTIONS);
    if (found == LONG_DONE) break;
    if (found == LONG_OPTIONS_END) continue;
    if (found == LONG_OPERAND) {
      ++options.lists;
    } else if (found >= 0) {
      takeOption(found, reader, options, console);
    } else if (found == LONG_AMBIGUOUS) {
      char what[256];
      describeAmbiguousOption(LINT_OPTIONS, reader.argument, what, sizeof what);
      options.status = usageError(console, what, "");
    } else {
      // A flag given a value, or a value option none, is as unknown to
      // xdclint as a typo.
      options.status = usageError(console, "unknown option ", reader.argument);
    }
  }
  if (options.status >= 0) return options;
  if (options.format != &LINT_GCC_FORMAT && options.names) {
    options.status = usageError(console, options.formatOption, " and --names exclude each other");
  } else if (options.lists == 0) {
    options.status = usageError(console, "no LIST given", ", at least one is needed");
  }
  return options;
}

// Whether `stream` is a terminal that takes gcc's colour sequences. A
// Windows console takes them only once asked to, which xdclint does not do:
// there colour is on only when asked for.
bool isColorTerminal(std::FILE* stream) {
#ifdef _WIN32
  (void)stream;
  return false;
#else
  const char* term = std::getenv("TERM");
  return isatty(fileno(stream)) != 0 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
#endif
}

// Colour where asked for, or by default on a terminal when NO_COLOR is
// unset or empty. An explicit --color=always wins over NO_COLOR: the
// command line is the later, narrower choice.
bool colorWanted(ColorChoice choice, const Console& console) {
  if (choice != COLOR_AUTO) return choice == COLOR_ALWAYS;
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && noColor[0] != '\0') return false;
  return isColorTerminal(console.err);
}

// --- Lists ---

// Checks one list into `outcome`. A list that is no regular file (a pipe, a
// device) may never end: it is read only until the shown warnings reach the
// limit.
void checkOne(const char* path, const LintOptions& options, const LintSink& sink,
              ListOutcome* outcome) {
  outcome->path = path;
  outcome->totals = LintTotals{};
  InputFile in;
  if (openInputOrStandardInput(in, path) != IO_OK) {
    outcome->error = in.error;
    outcome->checked = LINT_READ_FAILED;
    return;
  }
  LintOptions listOptions = options;
  FileIdentity identity;
  listOptions.stopAtShownLimit =
      identifyInput(in, &identity) != IO_OK || identity.kind != FILE_REGULAR;
  outcome->checked = checkApiList(in, listOptions, sink, &outcome->totals);
  outcome->error = outcome->checked == LINT_READ_FAILED ? in.error : -1;
  closeInput(in);
}

// Under --fix: repairs the list before it is checked, so that what the
// check reports is what is left.
void fixOne(const char* path, const LintOptions& options, ListOutcome* outcome) {
  ListFix fix;
  ListFixStatus fixed = fixApiList(path, options, &fix);
  outcome->fixed = fix.written;
  if (fixed == LIST_FIX_REFUSED || fixed == LIST_FIX_FAILED) {
    std::snprintf(outcome->notFixed, sizeof outcome->notFixed, "%s", fix.why);
  }
}

int runLists(int argc, const char* const argv[], const RunOptions& options,
             const Console& console) {
  const ReportFormat& format = *options.format;
  ReportRun run;
  run.console = &console;
  run.unit = options.unit;
  run.color = colorWanted(options.color, console);
  run.lists = options.lists;
  run.fixing = options.fix;
  if (!format.begin(run)) {
    std::fputs(MSG_NO_REPORT_MEMORY, console.err);
    return XDCLINT_FAILED;
  }
  LintOptions lint = options.lint;
  // A terminal that shows no UTF-8 gets ASCII for the control pictures.
  lint.asciiPictures = !platformLocaleIsUtf8();
  LintSink sink;
  sink.context = &run;
  sink.diagnostic = format.diagnostic;
  if (options.names) sink.storedName = gccStoredName;
  int status = XDCLINT_CLEAN;
  // The options were all taken already: only the lists are left to read,
  // among them a "-..." that follows "--".
  LongOptionReader reader;
  for (int found; (found = readLongOption(reader, argc, argv, LINT_OPTIONS)) != LONG_DONE;) {
    if (found != LONG_OPERAND) continue;
    run.path = reader.argument;
    format.listBegin(run);
    ListOutcome outcome;
    if (options.fix) fixOne(reader.argument, lint, &outcome);
    checkOne(reader.argument, lint, sink, &outcome);
    format.listEnd(run, outcome);
    run.warnings += outcome.totals.warnings;
    ++run.listIndex;
    // A later list never lowers what an earlier one gave.
    int listed = listStatus(outcome);
    if (listed > status) status = listed;
  }
  format.end(run, status);
  return status;
}

int runLint(int argc, const char* const argv[], const Console& console) {
  RunOptions options = parseOptions(argc, argv, console);
  if (options.status >= 0) return options.status;
  return runLists(argc, argv, options, console);
}

}  // namespace

int runXdclint(int argc, const char* const argv[], const Console& console) {
  // What was found is worth nothing if it could not be shown: a failed
  // output, standard output or standard error, is a failure of the run.
  int status = runLint(argc, argv, console);
  finishConsole(console, "xdclint", status);
  bool outputFailed = std::ferror(console.out) != 0;
  bool errorsFailed = std::fflush(console.err) != 0 || std::ferror(console.err) != 0;
  return outputFailed || errorsFailed ? XDCLINT_FAILED : status;
}

}  // namespace qorven
