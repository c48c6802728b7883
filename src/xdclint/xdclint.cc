#include "xdclint/xdclint.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "io/file_io.h"
#include "io/platform.h"
#include "xdc/api_list_rules.h"
#include "xdclint/list_check.h"

namespace qorven {

namespace {

constexpr const char* USAGE_HEAD =
    "usage: xdclint [options] LIST...\n"
    "Checks API lists by the rules qorven reads them with and reports each line\n"
    "that gives a name nobody meant, as compilers report code:\n"
    "  apis.txt:12:9: warning: trailing blank is part of the name \"OpenFile \" "
    "[-Wedge-blank]\n"
    "LIST \"-\" is standard input; \"--\" ends the options.\n"
    "  -W<kind>, -Wno-<kind>  report a kind of mistake, or do not; -Wall: every kind\n"
    "  --names                print every stored name with its line and column\n"
    "  --json                 print one JSON document instead of text\n"
    "  --max-warnings=N       show at most N warnings of a list (default 100; 0: all)\n"
    "  --version              print the version\n"
    "  -h, --help             print this help\n"
    "Kinds (* on by default):\n";
constexpr const char* USAGE_TAIL =
    "Exit status: 0 no warning, 1 warnings, 2 a list could not be read or a usage error.\n";

constexpr const char* MSG_USAGE = "xdclint: %s%s (xdclint -h shows the usage)\n";
// After the list's path.
constexpr const char* MSG_OMITTED =
    ": note: %llu more warning(s) not shown (--max-warnings=0 shows them all)\n";
constexpr const char* MSG_DUPLICATES_STOPPED =
    ": note: no memory for more names after %llu distinct ones: the duplicate check "
    "stopped there\n";
constexpr const char* MSG_NO_MEMORY = "no memory for the check's buffers";

struct RunOptions {
  LintOptions lint = defaultLintOptions();
  bool names = false;
  bool json = false;
  int firstList = 0;  // argv index from which lists are looked for
  int lists = 0;
  int status = -1;  // set when the command line already decided the run
};

int usageError(const Console& console, const char* what, const char* detail) {
  std::fprintf(console.err, MSG_USAGE, what, detail);
  return XDCLINT_FAILED;
}

void printUsage(std::FILE* out) {
  std::fputs(USAGE_HEAD, out);
  for (int i = 0; i < LINT_KIND_COUNT; ++i) {
    const LintKindInfo& info = lintKindInfo(static_cast<LintKind>(i));
    std::fprintf(out, "  %-17s%s %s\n", info.name, info.onByDefault ? "*" : " ", info.what);
  }
  std::fputs(USAGE_TAIL, out);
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

// Takes one option; returns false with a usage error printed when it is
// none that xdclint knows.
bool takeOption(const char* arg, RunOptions& options, const Console& console) {
  if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
    printUsage(console.out);
    options.status = XDCLINT_CLEAN;
  } else if (std::strcmp(arg, "--version") == 0) {
    std::fprintf(console.out, "xdclint %s\n", QORVEN_VERSION);
    options.status = XDCLINT_CLEAN;
  } else if (std::strcmp(arg, "--json") == 0) {
    options.json = true;
  } else if (std::strcmp(arg, "--names") == 0) {
    options.names = true;
  } else if (std::strncmp(arg, "--max-warnings=", 15) == 0) {
    if (!parseCount(arg + 15, &options.lint.maxShown)) {
      options.status = usageError(console, "--max-warnings needs a count, not ", arg + 15);
    }
  } else if (std::strcmp(arg, "-Wall") == 0) {
    for (bool& on : options.lint.enabled) on = true;
  } else if (std::strncmp(arg, "-W", 2) == 0) {
    bool on = std::strncmp(arg + 2, "no-", 3) != 0;
    LintKind kind = findLintKind(arg + (on ? 2 : 5));
    if (kind == LINT_KIND_COUNT) {
      options.status = usageError(console, "unknown warning ", arg);
    } else {
      options.lint.enabled[kind] = on;
    }
  } else {
    options.status = usageError(console, "unknown option ", arg);
  }
  return options.status < 0;
}

RunOptions parseOptions(int argc, const char* const argv[], const Console& console) {
  RunOptions options;
  bool optionsEnded = false;
  for (int i = 1; i < argc && options.status < 0; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      takeOption(arg, options, console);
    } else {
      if (options.lists == 0) options.firstList = i;
      ++options.lists;
    }
  }
  if (options.status >= 0) return options;
  if (options.json && options.names) {
    options.status = usageError(console, "--json and --names exclude each other", "");
  } else if (options.lists == 0) {
    options.status = usageError(console, "no LIST given", ", at least one is needed");
  }
  return options;
}

// Whether argv[i] is a list, given where the options end.
bool isList(int i, const char* const argv[], int* optionsEndAt) {
  const char* arg = argv[i];
  if (*optionsEndAt == 0 && std::strcmp(arg, "--") == 0) {
    *optionsEndAt = i;
    return false;
  }
  if (*optionsEndAt == 0 && arg[0] == '-' && arg[1] != '\0') return false;
  return true;
}

// --- Text ---

// A path or other text as it is, but for control bytes, which are
// escaped so that the line stays one line.
void putPath(std::FILE* out, const char* path) {
  if (std::strcmp(path, "-") == 0) {
    std::fputs("<stdin>", out);
    return;
  }
  for (const char* p = path; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) {
      std::fprintf(out, "\\x%02x", c);
    } else {
      std::fputc(c, out);
    }
  }
}

struct TextRun {
  const Console* console;
  const char* path;
};

void printSpot(std::FILE* out, const char* path, LintSpot at) {
  putPath(out, path);
  std::fprintf(out, ":%llu:%llu: ", static_cast<unsigned long long>(at.line),
               static_cast<unsigned long long>(at.column));
}

void textDiagnostic(void* context, const LintDiagnostic& d) {
  auto* run = static_cast<TextRun*>(context);
  std::FILE* err = run->console->err;
  printSpot(err, run->path, d.at);
  std::fprintf(err, "warning: %s [-W%s]\n", d.message, lintKindInfo(d.kind).name);
  if (d.source[0] != '\0') {
    std::fprintf(err, "%s\n", d.source);
    for (std::size_t i = 0; i < d.caretCells; ++i) std::fputc(' ', err);
    std::fputs("^\n", err);
  }
  if (d.hasNote) {
    printSpot(err, run->path, d.noteAt);
    std::fputs("note: first listed here\n", err);
  }
}

void textName(void* context, LintSpot at, const std::uint8_t* name, std::size_t length) {
  auto* run = static_cast<TextRun*>(context);
  char quoted[lintQuotedCapacity(API_PIECE_CAPACITY)];
  quoteLintName(quoted, name, length);
  printSpot(run->console->out, run->path, at);
  std::fprintf(run->console->out, "%s\n", quoted);
}

// --- JSON ---

// A JSON string. `bytes` as code points of the same numbers, as xdcdump
// writes names, so that any byte string is a valid JSON string; or, with
// `utf8`, text that is already valid UTF-8, kept as it is.
void putJsonString(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool utf8) {
  std::fputc('"', out);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t c = bytes[i];
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
      std::fprintf(out, "\\u%04x", c);
    } else {
      std::fputc(c, out);
    }
  }
  std::fputc('"', out);
}

void putJsonText(std::FILE* out, const char* text, bool utf8) {
  putJsonString(out, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text), utf8);
}

void putJsonSpot(std::FILE* out, LintSpot at) {
  std::fprintf(out, "\"line\":%llu,\"column\":%llu", static_cast<unsigned long long>(at.line),
               static_cast<unsigned long long>(at.column));
}

struct JsonRun {
  std::FILE* out;
  bool first;
};

void jsonDiagnostic(void* context, const LintDiagnostic& d) {
  auto* run = static_cast<JsonRun*>(context);
  std::FILE* out = run->out;
  std::fputs(run->first ? "{" : ",{", out);
  run->first = false;
  putJsonSpot(out, d.at);
  std::fprintf(out, ",\"kind\":\"%s\",\"message\":", lintKindInfo(d.kind).name);
  putJsonText(out, d.message, true);
  std::fputs(",\"name\":", out);
  if (d.name != nullptr) {
    putJsonString(out, d.name, d.nameLength, false);
  } else {
    std::fputs("null", out);
  }
  std::fputs(",\"firstListed\":", out);
  if (d.hasNote) {
    std::fputc('{', out);
    putJsonSpot(out, d.noteAt);
    std::fputc('}', out);
  } else {
    std::fputs("null", out);
  }
  std::fputc('}', out);
}

// --- Lists ---

// Checks one list; returns its status and sets `error` to the errno of a
// list that could not be read (-1 for no memory).
LintStatus checkOne(const char* path, const LintOptions& options, const LintSink& sink,
                    LintTotals* totals, int* error) {
  *totals = LintTotals{};
  InputFile in;
  if (openInputOrStandardInput(in, path) != IO_OK) {
    *error = errno;
    return LINT_READ_FAILED;
  }
  LintStatus status = checkApiList(in, options, sink, totals);
  *error = status == LINT_READ_FAILED ? errno : -1;
  closeInput(in);
  return status;
}

const char* errorText(int error) { return error < 0 ? MSG_NO_MEMORY : platformErrorText(error); }

int runText(int argc, const char* const argv[], const RunOptions& options, const Console& console) {
  int status = XDCLINT_CLEAN;
  int optionsEndAt = 0;
  for (int i = options.firstList; i < argc; ++i) {
    if (!isList(i, argv, &optionsEndAt)) continue;
    TextRun run{&console, argv[i]};
    LintSink sink;
    sink.context = &run;
    sink.diagnostic = textDiagnostic;
    if (options.names) sink.storedName = textName;
    LintTotals totals;
    int error = 0;
    LintStatus checked = checkOne(argv[i], options.lint, sink, &totals, &error);
    if (totals.shown < totals.warnings) {
      putPath(console.err, argv[i]);
      std::fprintf(console.err, MSG_OMITTED,
                   static_cast<unsigned long long>(totals.warnings - totals.shown));
    }
    if (checked != LINT_OK) {
      std::fputs("xdclint: ", console.err);
      putPath(console.err, argv[i]);
      std::fprintf(console.err, ": %s\n", errorText(error));
      status = XDCLINT_FAILED;
      continue;
    }
    if (totals.duplicateCheckStoppedAt != 0) {
      putPath(console.err, argv[i]);
      std::fprintf(console.err, MSG_DUPLICATES_STOPPED,
                   static_cast<unsigned long long>(totals.duplicateCheckStoppedAt));
    }
    if (totals.warnings != 0 && status == XDCLINT_CLEAN) status = XDCLINT_WARNED;
  }
  return status;
}

int runJson(int argc, const char* const argv[], const RunOptions& options, const Console& console) {
  std::FILE* out = console.out;
  int status = XDCLINT_CLEAN;
  std::uint64_t warnings = 0;
  int optionsEndAt = 0;
  bool firstList = true;
  std::fputs("{\"lists\":[", out);
  for (int i = options.firstList; i < argc; ++i) {
    if (!isList(i, argv, &optionsEndAt)) continue;
    std::fputs(firstList ? "{\"file\":" : ",{\"file\":", out);
    firstList = false;
    putJsonText(out, argv[i], false);
    std::fputs(",\"diagnostics\":[", out);
    JsonRun run{out, true};
    LintSink sink;
    sink.context = &run;
    sink.diagnostic = jsonDiagnostic;
    LintTotals totals;
    int error = 0;
    LintStatus checked = checkOne(argv[i], options.lint, sink, &totals, &error);
    std::fputs("],\"error\":", out);
    if (checked != LINT_OK) {
      putJsonText(out, errorText(error), true);
      status = XDCLINT_FAILED;
    } else {
      std::fputs("null", out);
    }
    std::fprintf(out, ",\"lines\":%llu,\"names\":%llu,\"warnings\":%llu,\"shown\":%llu,",
                 static_cast<unsigned long long>(totals.lines),
                 static_cast<unsigned long long>(totals.names),
                 static_cast<unsigned long long>(totals.warnings),
                 static_cast<unsigned long long>(totals.shown));
    if (totals.duplicateCheckStoppedAt != 0) {
      std::fprintf(out, "\"duplicateCheckStoppedAt\":%llu}",
                   static_cast<unsigned long long>(totals.duplicateCheckStoppedAt));
    } else {
      std::fputs("\"duplicateCheckStoppedAt\":null}", out);
    }
    warnings += totals.warnings;
    if (totals.warnings != 0 && status == XDCLINT_CLEAN) status = XDCLINT_WARNED;
  }
  std::fprintf(out, "],\"warnings\":%llu,\"status\":%d}\n",
               static_cast<unsigned long long>(warnings), status);
  return status;
}

int runLint(int argc, const char* const argv[], const Console& console) {
  RunOptions options = parseOptions(argc, argv, console);
  if (options.status >= 0) return options.status;
  return options.json ? runJson(argc, argv, options, console)
                      : runText(argc, argv, options, console);
}

}  // namespace

int runXdclint(int argc, const char* const argv[], const Console& console) {
  // What was found is worth nothing if it could not be shown; a failed
  // output is a failure of the run.
  int status = finishConsole(console, "xdclint", runLint(argc, argv, console));
  return status == 1 && std::ferror(console.out) != 0 ? XDCLINT_FAILED : status;
}

}  // namespace qorven
