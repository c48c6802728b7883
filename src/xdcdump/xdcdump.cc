#include "xdcdump/xdcdump.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "xdc/file_io.h"
#include "xdc/inspect.h"
#include "xdc/records.h"

namespace qorven {

namespace {

constexpr const char* USAGE =
    "usage: xdcdump [--json] FILE\n"
    "Prints the header, the bags, their blocks, the application name and the API\n"
    "names of an XDC data file, and reports every inconsistency with its offset.\n"
    "  --json     print one JSON document instead of text\n"
    "  -h, --help print this help\n"
    "Exit status: 0 valid, 1 invalid or unreadable, 2 usage error.\n";

// Problems kept for the JSON document; later ones are only counted, so a
// hostile file cannot make the dump grow in memory.
constexpr std::size_t KEPT_PROBLEMS = 100;
constexpr std::size_t PROBLEM_TEXT = 256;

struct FlagName {
  std::uint32_t flag;
  const char* name;
};

constexpr FlagName FLAG_NAMES[] = {
    {INFO_MT_SAFE, "MT safe"},
    {INFO_PREEMPTIBLE, "preemptible"},
    {INFO_FUNNEL_LISTED, "funnel listed"},
    {INFO_MT_UNSAFE, "MT unsafe"},
};

struct Dump {
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  const char* path = nullptr;
  bool json = false;
  // JSON structure so far.
  bool bagsOpen = false;
  bool firstBag = true;
  bool apisOpen = false;
  bool firstApi = true;
  // Problems kept for JSON.
  std::size_t problems = 0;
  std::uint64_t problemOffsets[KEPT_PROBLEMS] = {};
  char problemTexts[KEPT_PROBLEMS][PROBLEM_TEXT] = {};
};

Dump& dumpOf(void* context) { return *static_cast<Dump*>(context); }

// Printable ASCII as it is, a quote or backslash escaped, any other byte as
// \xNN in text. In JSON it is \u00NN: a byte from 0x7F up is given as the
// code point of the same number, so any byte string becomes a valid JSON
// string.
void putEscaped(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool json) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t c = bytes[i];
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (c >= 0x20 && c < 0x7F) {
      std::fputc(c, out);
    } else {
      std::fprintf(out, json ? "\\u%04x" : "\\x%02x", c);
    }
  }
}

void putString(Dump& dump, const std::uint8_t* bytes, std::size_t count) {
  std::fputc('"', dump.out);
  putEscaped(dump.out, bytes, count, dump.json);
  std::fputc('"', dump.out);
}

void putCString(Dump& dump, const char* text) {
  putString(dump, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

void onHeader(void* context, std::uint32_t bagCount) {
  Dump& dump = dumpOf(context);
  if (dump.json) {
    std::fprintf(dump.out, ",\"bagCount\":%u", bagCount);
  } else {
    std::fprintf(dump.out, "header: bagCount %u\n", bagCount);
  }
}

void onBag(void* context, const InspectedBag& bag) {
  Dump& dump = dumpOf(context);
  if (dump.json) {
    std::fputs(dump.bagsOpen ? "" : ",\"bags\":[", dump.out);
    dump.bagsOpen = true;
    std::fputs(dump.firstBag ? "" : ",", dump.out);
    dump.firstBag = false;
    std::fprintf(dump.out, "{\"index\":%u,\"offset\":%llu,\"kind\":%u,\"kindName\":", bag.index,
                 static_cast<unsigned long long>(bag.offset), bag.kind);
    putCString(dump, bag.kindName);
    std::fputs(",\"name\":", dump.out);
    putString(dump, bag.name, bag.nameLength);
    std::fputs(",\"description\":", dump.out);
    putString(dump, bag.description, bag.descriptionLength);
    std::fprintf(dump.out, ",\"dataSize\":%u", bag.dataSize);
  } else {
    std::fprintf(dump.out, "bag %u at offset %llu: kind %u (%s), name ", bag.index,
                 static_cast<unsigned long long>(bag.offset), bag.kind, bag.kindName);
    putString(dump, bag.name, bag.nameLength);
    std::fputs(", description ", dump.out);
    putString(dump, bag.description, bag.descriptionLength);
    std::fprintf(dump.out, ", dataSize %u\n", bag.dataSize);
  }
}

void onInfoBlock(void* context, std::uint32_t flags, std::uint32_t entryCount,
                 std::uint32_t payloadLength) {
  Dump& dump = dumpOf(context);
  if (dump.json) {
    std::fprintf(dump.out, ",\"info\":{\"flags\":%u,\"flagNames\":[", flags);
    bool first = true;
    for (const FlagName& flag : FLAG_NAMES) {
      if ((flags & flag.flag) == 0) continue;
      std::fputs(first ? "" : ",", dump.out);
      first = false;
      putCString(dump, flag.name);
    }
    std::fprintf(dump.out, "],\"entryCount\":%u,\"payloadLength\":%u}", entryCount, payloadLength);
  } else {
    std::fprintf(dump.out, "  info block: flags 0x%x (", flags);
    bool first = true;
    for (const FlagName& flag : FLAG_NAMES) {
      if ((flags & flag.flag) == 0) continue;
      std::fprintf(dump.out, "%s%s", first ? "" : ", ", flag.name);
      first = false;
    }
    std::fprintf(dump.out, "%s), entryCount %u, payloadLength %u\n", first ? "none" : "",
                 entryCount, payloadLength);
  }
}

void onSmpData(void* context, std::uint32_t allApisUnfunnelled, std::uint32_t entryCount,
               std::uint32_t payloadLength) {
  Dump& dump = dumpOf(context);
  if (dump.json) {
    std::fprintf(dump.out,
                 ",\"smp\":{\"allApisUnfunnelled\":%u,\"entryCount\":%u,\"payloadLength\":%u}",
                 allApisUnfunnelled, entryCount, payloadLength);
  } else {
    std::fprintf(dump.out, "  SMP data: allApisUnfunnelled %u, entryCount %u, payloadLength %u\n",
                 allApisUnfunnelled, entryCount, payloadLength);
  }
}

void onTextStart(void* context, InspectedText text) {
  Dump& dump = dumpOf(context);
  if (dump.json) {
    if (text == TEXT_APPLICATION_NAME) {
      std::fputs(",\"applicationName\":\"", dump.out);
    } else {
      std::fputs(dump.apisOpen ? "," : ",\"apis\":[", dump.out);
      dump.apisOpen = true;
      std::fputc('"', dump.out);
    }
  } else {
    std::fputs(text == TEXT_APPLICATION_NAME ? "  application name: \"" : "  api: \"", dump.out);
  }
}

void onTextBytes(void* context, const std::uint8_t* bytes, std::size_t count) {
  Dump& dump = dumpOf(context);
  putEscaped(dump.out, bytes, count, dump.json);
}

void onTextEnd(void* context) {
  Dump& dump = dumpOf(context);
  std::fputs(dump.json ? "\"" : "\"\n", dump.out);
}

void onBagEnd(void* context) {
  Dump& dump = dumpOf(context);
  if (!dump.json) return;
  if (dump.apisOpen) std::fputc(']', dump.out);
  dump.apisOpen = false;
  std::fputc('}', dump.out);
}

void onProblem(void* context, std::uint64_t offset, const char* message) {
  Dump& dump = dumpOf(context);
  if (!dump.json) {
    std::fprintf(dump.err, "xdcdump: %s: offset %llu: %s\n", dump.path,
                 static_cast<unsigned long long>(offset), message);
  } else if (dump.problems < KEPT_PROBLEMS) {
    dump.problemOffsets[dump.problems] = offset;
    std::snprintf(dump.problemTexts[dump.problems], PROBLEM_TEXT, "%s", message);
  }
  ++dump.problems;
}

void finishJson(Dump& dump, int status) {
  std::fputs(dump.bagsOpen ? "]" : ",\"bags\":[]", dump.out);
  std::fputs(",\"problems\":[", dump.out);
  std::size_t kept = dump.problems < KEPT_PROBLEMS ? dump.problems : KEPT_PROBLEMS;
  for (std::size_t i = 0; i < kept; ++i) {
    std::fprintf(dump.out, "%s{\"offset\":%llu,\"message\":", i == 0 ? "" : ",",
                 static_cast<unsigned long long>(dump.problemOffsets[i]));
    putCString(dump, dump.problemTexts[i]);
    std::fputc('}', dump.out);
  }
  std::fprintf(dump.out, "],\"problemsOmitted\":%zu,\"valid\":%s}\n", dump.problems - kept,
               status == 0 ? "true" : "false");
}

}  // namespace

int runXdcdump(int argc, const char* const argv[], const Console& console) {
  bool json = false;
  const char* path = nullptr;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      std::fputs(USAGE, console.out);
      return XDCDUMP_VALID;
    }
    if (std::strcmp(arg, "--json") == 0) {
      json = true;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(console.err, "xdcdump: unknown option %s\n%s", arg, USAGE);
      return XDCDUMP_USAGE;
    } else {
      path = arg;
      ++files;
    }
  }
  if (files != 1) {
    std::fputs(USAGE, console.err);
    return XDCDUMP_USAGE;
  }

  InputFile in;
  if (openInput(in, path) != IO_OK) {
    std::fprintf(console.err, "xdcdump: ");
    printSystemError(console, path, errno);
    return XDCDUMP_INVALID;
  }
  static Dump dump;  // 25 KiB of kept problems: off the stack
  dump = Dump{};
  dump.out = console.out;
  dump.err = console.err;
  dump.path = path;
  dump.json = json;
  InspectSink sink{&dump,       onHeader,    onBag,     onInfoBlock, onSmpData,
                   onTextStart, onTextBytes, onTextEnd, onBagEnd,    onProblem};
  if (json) {
    std::fputs("{\"file\":", console.out);
    putCString(dump, path);
  } else {
    std::fputs("file: ", console.out);
    putCString(dump, path);
    std::fputc('\n', console.out);
  }
  int status = inspectXdcFile(in, sink) == 0 ? XDCDUMP_VALID : XDCDUMP_INVALID;
  closeInput(in);
  if (json) {
    finishJson(dump, status);
  } else if (status == XDCDUMP_VALID) {
    std::fputs("valid\n", console.out);
  } else {
    std::fprintf(console.out, "invalid: %zu problems\n", dump.problems);
  }
  // What was read is worth nothing if it could not be shown.
  if (std::fflush(console.out) != 0 || std::ferror(console.out) != 0) {
    std::fprintf(console.err, "xdcdump: error writing the dump: %s\n", std::strerror(errno));
    return XDCDUMP_INVALID;
  }
  return status;
}

}  // namespace qorven
