// One SARIF 2.1.0 log, as code-scanning services read it: one run of the
// tool "xdclint" with a rule for each kind (its id the kind's -W name), a
// result for each diagnostic shown, an artifact for each list, and the
// invocation's notes on what the check left undone.
//
// A list's path is given as a relative URI reference, or as a file URI when
// it is absolute, percent-encoded byte by byte but for the unreserved
// characters and "/", so that a path of any bytes is a valid reference and a
// colon in a relative one is not taken for a scheme's. Columns count Unicode code points
// (run.columnKind "unicodeCodePoints"), a byte that is not valid UTF-8 being one.
#include <cstdlib>

#include "text/utf8.h"
#include "xdc/text_forms.h"
#include "xdclint/lint_report.h"

namespace qorven {

namespace {

// The schema's URI is the standard's own, which IDEs and validators expect.
constexpr const char* SARIF_HEAD =
    "{\"$schema\":\"https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
    "sarif-schema-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{\"tool\":{\"driver\":{\"name\":"
    "\"xdclint\",\"version\":";
constexpr const char* MSG_FIRST_LISTED = "first listed here";
constexpr const char* MSG_DELETE_BLANKS = "delete the blanks";
constexpr const char* MSG_DELETE_BOM = "delete the byte-order mark";

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

// Whether `path` is absolute: from the root, or on Windows from a drive or
// a share.
bool isAbsolute(const char* path) {
#ifdef _WIN32
  if (path[0] == '\\' || (path[0] != '\0' && path[1] == ':')) return true;
#endif
  return path[0] == '/';
}

// The list's name as a URI, a JSON string: a relative reference for a
// relative path, a file URI for an absolute one (a reference from "/" would
// not combine with a base URI); a Windows path's backslashes as slashes.
void putUri(std::FILE* out, const char* path) {
  const char* name = listName(path);
  std::fputc('"', out);
  if (isAbsolute(name)) std::fputs(name[0] == '/' ? "file://" : "file:///", out);
  for (const char* p = name; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
#ifdef _WIN32
    if (c == '\\') c = '/';
    // A drive's colon stays one in a file URI.
    if (c == ':' && p == name + 1 && isAbsolute(name)) {
      std::fputc(c, out);
      continue;
    }
#endif
    if (isUnreserved(c)) {
      std::fputc(c, out);
    } else {
      std::fprintf(out, "%%%02X", c);
    }
  }
  std::fputc('"', out);
}

void putArtifactLocation(std::FILE* out, const char* path, int index) {
  std::fputs("{\"physicalLocation\":{\"artifactLocation\":{\"uri\":", out);
  putUri(out, path);
  std::fprintf(out, ",\"index\":%d}", index);
}

std::uint64_t sarifColumn(LintSpot at) {
  return at.characterColumn != 0 ? at.characterColumn : at.column;
}

// The characters of `count` bytes as SARIF's columns count them: a
// sequence of valid UTF-8 one, any other byte one.
std::uint64_t characterCount(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t characters = 0;
  for (std::size_t i = 0; i < count; ++characters) {
    std::uint32_t codePoint = 0;
    std::size_t length = utf8SequenceLength(bytes + i, count - i, &codePoint);
    i += length == 0 ? 1 : length;
  }
  return characters;
}

void putRegion(std::FILE* out, const char* name, std::uint64_t line, std::uint64_t column,
               const std::uint8_t* bytes, std::size_t count, bool cutEnd) {
  std::fprintf(out, ",\"%s\":{\"startLine\":%llu,\"startColumn\":%llu", name,
               static_cast<unsigned long long>(line), static_cast<unsigned long long>(column));
  if (cutEnd) {
    std::fprintf(out, ",\"endColumn\":%llu",
                 static_cast<unsigned long long>(column + characterCount(bytes, count)));
  }
  if (count != 0) {
    std::fputs(",\"snippet\":{\"text\":", out);
    putLintJsonString(out, bytes, count);
    std::fputc('}', out);
  }
  std::fputc('}', out);
}

// A result's region and its snippet, the list's own bytes from the column
// to the line's end; where the line is cut after the column, the region
// ends where the bytes kept end. When the region starts past the line's
// first kept byte, the line as kept is the region's context
// (contextRegion), which needs the column of the line's start.
void putRegions(std::FILE* out, const LintDiagnostic& d) {
  const std::uint8_t* bytes = d.sourceBytes;
  std::size_t count = bytes != nullptr ? d.sourceCount : 0;
  std::size_t caret = bytes != nullptr ? d.sourceCaret : 0;
  // A CR before the line feed ends the line for SARIF; it is none of its text.
  if (bytes != nullptr && !d.sourceCutEnd && count > caret && bytes[count - 1] == '\r') --count;
  std::uint64_t column = sarifColumn(d.at);
  putRegion(out, "region", d.at.line, column, bytes + caret, count - caret,
            bytes != nullptr && d.sourceCutEnd);
  if (bytes == nullptr || caret == 0 || d.at.characterColumn == 0) return;
  putRegion(out, "contextRegion", d.at.line, d.at.characterColumn - characterCount(bytes, caret),
            bytes, count, d.sourceCutEnd);
}

// The one repair of an edge blank or a byte-order mark as the result's fix:
// the deletion of its bytes, a region in the columns of the result's.
void putFix(const ReportRun& run, std::FILE* out, const LintDiagnostic& d) {
  if (d.repairBytes == 0 || d.sourceBytes == nullptr || d.at.characterColumn == 0 ||
      d.sourceCaret + d.repairBytes > d.sourceCount) {
    return;
  }
  std::uint64_t column = d.at.characterColumn;
  std::fputs(",\"fixes\":[{\"description\":{\"text\":", out);
  putJsonText(out, d.kind == LINT_BOM ? MSG_DELETE_BOM : MSG_DELETE_BLANKS);
  std::fputs("},\"artifactChanges\":[{\"artifactLocation\":{\"uri\":", out);
  putUri(out, run.path);
  std::fprintf(out,
               ",\"index\":%d},\"replacements\":[{\"deletedRegion\":{\"startLine\":%llu,"
               "\"startColumn\":%llu,\"endColumn\":%llu}}]}]}]",
               run.listIndex, static_cast<unsigned long long>(d.at.line),
               static_cast<unsigned long long>(column),
               static_cast<unsigned long long>(
                   column + characterCount(d.sourceBytes + d.sourceCaret, d.repairBytes)));
}

void putRules(std::FILE* out) {
  for (int i = 0; i < LINT_KIND_COUNT; ++i) {
    const LintKindInfo& info = lintKindInfo(static_cast<LintKind>(i));
    std::fprintf(out, "%s{\"id\":\"%s\",\"shortDescription\":{\"text\":", i == 0 ? "" : ",",
                 info.name);
    putJsonText(out, info.what);
    std::fputs("},\"fullDescription\":{\"text\":", out);
    putJsonText(out, info.help);
    std::fputs("},\"help\":{\"text\":", out);
    putJsonText(out, info.help);
    std::fprintf(out, "},\"defaultConfiguration\":{\"level\":\"warning\",\"enabled\":%s}}",
                 info.onByDefault ? "true" : "false");
  }
}

bool sarifBegin(ReportRun& run) {
  run.outcomes = static_cast<ListOutcome*>(
      std::calloc(static_cast<std::size_t>(run.lists), sizeof(ListOutcome)));
  if (run.outcomes == nullptr) return false;
  std::FILE* out = run.console->out;
  std::fputs(SARIF_HEAD, out);
  putJsonText(out, QORVEN_VERSION);
  std::fputs(",\"rules\":[", out);
  putRules(out);
  std::fputs("]}},\"columnKind\":\"unicodeCodePoints\",\"results\":[", out);
  return true;
}

void sarifListBegin(ReportRun&) {}

void sarifDiagnostic(void* context, const LintDiagnostic& d) {
  auto& run = *static_cast<ReportRun*>(context);
  std::FILE* out = run.console->out;
  std::fprintf(out,
               "%s{\"ruleId\":\"%s\",\"ruleIndex\":%d,\"level\":\"warning\",\"message\":{\"text\":",
               run.firstItem ? "" : ",", lintKindInfo(d.kind).name, static_cast<int>(d.kind));
  run.firstItem = false;
  putLintJsonText(out, d.message);
  std::fputs("},\"locations\":[", out);
  putArtifactLocation(out, run.path, run.listIndex);
  putRegions(out, d);
  std::fputs("}}]", out);
  if (d.hasNote) {
    std::fputs(",\"relatedLocations\":[", out);
    putArtifactLocation(out, run.path, run.listIndex);
    std::fprintf(out, ",\"region\":{\"startLine\":%llu}},\"id\":1,\"message\":{\"text\":",
                 static_cast<unsigned long long>(d.noteAt.line));
    putJsonText(out, MSG_FIRST_LISTED);
    std::fputs("}}]", out);
  }
  putFix(run, out, d);
  std::fputc('}', out);
}

void sarifListEnd(ReportRun& run, const ListOutcome& outcome) {
  run.outcomes[run.listIndex] = outcome;
}

void putNotifications(const ReportRun& run, std::FILE* out) {
  bool first = true;
  for (int i = 0; i < run.listIndex; ++i) {
    ListNote notes[LINT_MOST_NOTES];
    int count = listNotes(run.outcomes[i], notes);
    for (int j = 0; j < count; ++j) {
      std::fprintf(out, "%s{\"level\":\"%s\",\"message\":{\"text\":", first ? "" : ",",
                   notes[j].failure ? "error" : "note");
      first = false;
      putLintJsonText(out, notes[j].text);
      std::fputs("},\"locations\":[", out);
      putArtifactLocation(out, run.outcomes[i].path, i);
      std::fputs("}}]}", out);
    }
  }
}

void sarifEnd(ReportRun& run, int status) {
  std::FILE* out = run.console->out;
  std::fputs("],\"artifacts\":[", out);
  for (int i = 0; i < run.listIndex; ++i) {
    std::fputs(i == 0 ? "{\"location\":{\"uri\":" : ",{\"location\":{\"uri\":", out);
    putUri(out, run.outcomes[i].path);
    std::fputs("}}", out);
  }
  std::fprintf(out, "],\"invocations\":[{\"executionSuccessful\":%s,\"exitCode\":%d,",
               status == 2 ? "false" : "true", status);
  std::fputs("\"toolExecutionNotifications\":[", out);
  putNotifications(run, out);
  std::fputs("]}]}]}\n", out);
  std::free(run.outcomes);
  run.outcomes = nullptr;
}

}  // namespace

const ReportFormat LINT_SARIF_FORMAT = {"sarif",         sarifBegin,   sarifListBegin,
                                        sarifDiagnostic, sarifListEnd, sarifEnd};

}  // namespace qorven
