#include "xdcdump/xdcdump.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "io/file_io.h"
#include "io/platform.h"
#include "options/long_options.h"
#include "options/tool_help.h"
#include "xdc/inspect.h"
#include "xdcdump/dumps.h"
#include "xdcdump/recreate.h"

namespace qorven {

namespace {

enum DumpOptionId {
  DUMP_OPT_HELP = HELP_OPTION,
  DUMP_OPT_VERSION = VERSION_OPTION,
  DUMP_OPT_JSON,
  DUMP_OPT_NAMES,
  DUMP_OPT_RECREATE,
};

// What -h and --help print: this head, each option's lines in the order of
// the table, then the tail.
constexpr const char* USAGE_HEAD =
    "usage: xdcdump [--json | --names | --recreate] FILE\n"
    "Prints the header, the bags, their blocks, the application name and the API\n"
    "names of an XDC data file, and reports every inconsistency with its offset.\n"
    "FILE \"-\" is standard input; \"--\" ends the options. A long option may be cut\n"
    "short where no other begins so.\n";
constexpr const char* USAGE_TAIL =
    "Exit status: 0 valid, 1 invalid or unreadable, 2 usage error.\n";

// clang-format off
constexpr LongOption DUMP_OPTIONS[] = {
    {"--json", LONG_FLAG, DUMP_OPT_JSON,
     "  --json     print one JSON document instead of text\n"},
    {"--names", LONG_FLAG, DUMP_OPT_NAMES,
     "  --names    print the API names as a list that qorven reads back to the same names\n"},
    {"--recreate", LONG_FLAG, DUMP_OPT_RECREATE,
     "  --recreate print a sh script that writes the file again: sh SCRIPT OUTPUT\n"},
    {"--version", LONG_FLAG, DUMP_OPT_VERSION,
     "  --version  print the version\n"},
    {"-h", LONG_FLAG, DUMP_OPT_HELP},
    {"--help", LONG_FLAG, DUMP_OPT_HELP,
     "  -h, --help print this help\n"},
    {nullptr, LONG_FLAG, 0},
};
// clang-format on

void printUsage(std::FILE* out) {
  std::fputs(USAGE_HEAD, out);
  printOptionHelp(DUMP_OPTIONS, out);
  std::fputs(USAGE_TAIL, out);
}

constexpr ToolHelp XDCDUMP_HELP = {"xdcdump", printUsage};

enum DumpForm { FORM_TEXT, FORM_JSON, FORM_NAMES, FORM_RECREATE };

// What the command line asked for; `status` is set when it already decided
// the run's outcome (help, the version, a usage error).
struct DumpOptions {
  DumpForm form = FORM_TEXT;
  const char* path = nullptr;
  int status = -1;
};

int usageError(const Console& console, const char* what, const char* detail) {
  std::fprintf(console.err, "xdcdump: %s%s (xdcdump -h shows the usage)\n", what, detail);
  return XDCDUMP_USAGE;
}

// The forms asked for, one bit each: asking twice for one form is asking
// for it once, and only two different forms conflict.
constexpr unsigned FORM_BIT_JSON = 1;
constexpr unsigned FORM_BIT_NAMES = 2;
constexpr unsigned FORM_BIT_RECREATE = 4;

// The options of the forms, by bit, for the refusal of two together.
constexpr const char* FORM_OPTIONS[] = {"--json", "--names", "--recreate"};

constexpr const char* MSG_FORMS_EXCLUDED = "%s and %s exclude each other";
constexpr const char* MSG_UNWRITTEN = "no qorven command writes this %s";
constexpr const char* MSG_READ_ERROR = "read error: %s";

// Takes an option the reader found in the table.
void takeOption(int id, DumpOptions& options, unsigned& forms, const Console& console) {
  switch (id) {
    case DUMP_OPT_HELP:
    case DUMP_OPT_VERSION:
      answerHelpOrVersion(id, XDCDUMP_HELP, console.out);
      options.status = XDCDUMP_VALID;
      break;
    case DUMP_OPT_JSON:
      options.form = FORM_JSON;
      forms |= FORM_BIT_JSON;
      break;
    case DUMP_OPT_NAMES:
      options.form = FORM_NAMES;
      forms |= FORM_BIT_NAMES;
      break;
    case DUMP_OPT_RECREATE:
      options.form = FORM_RECREATE;
      forms |= FORM_BIT_RECREATE;
      break;
  }
}

DumpOptions parseOptions(int argc, const char* const argv[], const Console& console) {
  DumpOptions options;
  int files = 0;
  unsigned forms = 0;
  LongOptionReader reader;
  while (options.status < 0) {
    int found = readLongOption(reader, argc, argv, DUMP_OPTIONS);
    if (found == LONG_DONE) break;
    if (found == LONG_OPTIONS_END) continue;
    if (found == LONG_OPERAND) {
      options.path = reader.argument;
      ++files;
    } else if (found >= 0) {
      takeOption(found, options, forms, console);
    } else if (found == LONG_AMBIGUOUS) {
      char what[256];
      describeAmbiguousOption(DUMP_OPTIONS, reader.argument, what, sizeof what);
      options.status = usageError(console, what, "");
    } else {
      // A flag given a value is as unknown to xdcdump as a typo.
      options.status = usageError(console, "unknown option ", reader.argument);
    }
  }
  if (options.status >= 0) return options;
  if ((forms & (forms - 1)) != 0) {
    // The first two forms asked for, in the order of the usage.
    const char* named[2] = {};
    std::size_t count = 0;
    for (std::size_t bit = 0; bit < 3 && count < 2; ++bit) {
      if ((forms & (1u << bit)) != 0) named[count++] = FORM_OPTIONS[bit];
    }
    char what[64];
    std::snprintf(what, sizeof what, MSG_FORMS_EXCLUDED, named[0], named[1]);
    options.status = usageError(console, what, "");
  } else if (files != 1) {
    options.status = usageError(console, files == 0 ? "no FILE given" : "more than one FILE given",
                                ", one is needed");
  }
  return options;
}

// The script goes out held back until the file is known to be one that a
// command writes (recreate.h): a refused file leaves nothing on standard
// output, unless its script outgrew what is held back.
int recreate(InputFile& in, const DumpOptions& options, bool utf8, const Console& console) {
  char message[256];
  ScriptOutput script;
  script.out = console.out;
  QorvenCommand command;
  UnwrittenPart part;
  switch (recreateFile(in, script, &command, &part)) {
    case RECREATE_WRITTEN:
      return XDCDUMP_VALID;
    case RECREATE_READ_ERROR:
      std::snprintf(message, sizeof message, MSG_READ_ERROR, platformErrorText(in.error));
      break;
    case RECREATE_UNWRITTEN:
      std::snprintf(message, sizeof message, MSG_UNWRITTEN, part.record);
      break;
  }
  putProblemLine(console.err, options.path, part.offset, message, utf8);
  return XDCDUMP_INVALID;
}

int dumpWith(InputFile& in, const DumpOptions& options, bool utf8, const Console& console) {
  switch (options.form) {
    case FORM_RECREATE:
      return recreate(in, options, utf8, console);
    case FORM_JSON: {
      JsonDump dump;
      dump.out = console.out;
      dump.start(options.path, nullptr);
      bool valid = inspectXdcFile(in, dump) == 0;
      dump.finish(valid);
      return valid ? XDCDUMP_VALID : XDCDUMP_INVALID;
    }
    case FORM_NAMES: {
      NameList names;
      names.out = console.out;
      names.err = console.err;
      names.path = options.path;
      names.utf8 = utf8;
      bool valid = inspectXdcFile(in, names) == 0;
      return valid && !names.refused ? XDCDUMP_VALID : XDCDUMP_INVALID;
    }
    case FORM_TEXT:
      break;
  }
  TextDump dump;
  dump.out = console.out;
  dump.err = console.err;
  dump.path = options.path;
  dump.utf8 = utf8;
  std::fputs("file: ", console.out);
  putShownQuotedText(console.out, options.path, utf8);
  std::fputc('\n', console.out);
  if (inspectXdcFile(in, dump) == 0) {
    std::fputs("valid\n", console.out);
    return XDCDUMP_VALID;
  }
  std::fprintf(console.out, "invalid: %llu problem%s\n",
               static_cast<unsigned long long>(dump.problems), dump.problems == 1 ? "" : "s");
  return XDCDUMP_INVALID;
}

int runDump(int argc, const char* const argv[], const Console& console) {
  DumpOptions options = parseOptions(argc, argv, console);
  if (options.status >= 0) return options.status;
  // Read once: the locale does not change during a run.
  bool utf8 = platformLocaleIsUtf8();
  InputFile in;
  if (openInputOrStandardInput(in, options.path) != IO_OK) {
    int error = in.error;
    if (options.form == FORM_JSON) {
      // Whoever reads the document learns why there is nothing in it.
      JsonDump dump;
      dump.out = console.out;
      dump.start(options.path, platformErrorText(error));
      dump.finish(false);
      return XDCDUMP_INVALID;
    }
    std::fputs("xdcdump: ", console.err);
    putShownText(console.err, options.path, utf8);
    std::fprintf(console.err, ": %s\n", platformErrorText(error));
    return XDCDUMP_INVALID;
  }
  int status = dumpWith(in, options, utf8, console);
  closeInput(in);
  return status;
}

}  // namespace

int runXdcdump(int argc, const char* const argv[], const Console& console) {
  // What was read is worth nothing if it could not be shown.
  return finishConsole(console, "xdcdump", runDump(argc, argv, console));
}

}  // namespace qorven
