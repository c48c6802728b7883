// GitHub workflow commands, which a GitHub Actions run turns into
// annotations on the list's lines:
//
//   ::warning file=apis.txt,line=6,col=9,title=xdclint -Wedge-blank::trailing blank ...
//
// A property's value escapes "%", CR, LF, ":" and ",", a message "%", CR and
// LF, as the runner reads them back. The runner decodes no other escape, so
// the other control characters (lintTextUnit: C0, DEL, the C1 controls and
// bytes that are not UTF-8) are written as xdclint's names are, \xNN a byte:
// a raw ESC or BEL would reach the log's reader as it stands.
#include <cstring>

#include "xdclint/lint_report.h"
#include "xdclint/lint_text.h"

namespace qorven {

namespace {

constexpr const char* MSG_FIRST_LISTED = " (first listed on line %llu)";
constexpr const char* GITHUB_TITLE = "xdclint";

void putEscaped(std::FILE* out, const char* text, bool property) {
  auto bytes = reinterpret_cast<const std::uint8_t*>(text);
  std::size_t count = std::strlen(text);
  for (std::size_t i = 0; i < count;) {
    LintTextUnit unit = lintTextUnit(bytes + i, count - i);
    for (std::size_t j = 0; j < unit.length; ++j) {
      std::uint8_t c = bytes[i + j];
      if (c == '%' || c == '\r' || c == '\n' || (property && (c == ':' || c == ','))) {
        std::fprintf(out, "%%%02X", c);
      } else if (unit.control) {
        std::fprintf(out, "\\x%02x", c);
      } else {
        std::fputc(c, out);
      }
    }
    i += unit.length;
  }
}

// Leaves the command open after its file property, so the caller must go on with "," and further
// properties, then "::" and the message.
void putCommand(std::FILE* out, const char* command, const char* path) {
  std::fprintf(out, "::%s file=", command);
  putEscaped(out, listName(path), true);
}

bool githubBegin(ReportRun&) { return true; }
void githubListBegin(ReportRun&) {}

void githubDiagnostic(void* context, const LintDiagnostic& d) {
  const ReportRun& run = *static_cast<ReportRun*>(context);
  std::FILE* out = run.console->out;
  putCommand(out, "warning", run.path);
  std::fprintf(out,
               ",line=%llu,col=%llu,title=%s -W%s::", static_cast<unsigned long long>(d.at.line),
               static_cast<unsigned long long>(reportedColumn(run, d.at)), GITHUB_TITLE,
               lintKindInfo(d.kind).name);
  putEscaped(out, d.message, false);
  // A command has one place and one line, so the earlier listing goes into the message as a line
  // number. Its fixed text and digits hold nothing that needs escaping.
  if (d.hasNote) {
    std::fprintf(out, MSG_FIRST_LISTED, static_cast<unsigned long long>(d.noteAt.line));
  }
  std::fputc('\n', out);
}

void githubListEnd(ReportRun& run, const ListOutcome& outcome) {
  std::FILE* out = run.console->out;
  ListNote notes[LINT_MOST_NOTES];
  int count = listNotes(outcome, notes);
  for (int i = 0; i < count; ++i) {
    // These notes concern the list as a whole, so no line or column is given; a failure becomes an
    // error, the others a notice.
    putCommand(out, notes[i].failure ? "error" : "notice", outcome.path);
    std::fprintf(out, ",title=%s::", GITHUB_TITLE);
    putEscaped(out, notes[i].text, false);
    std::fputc('\n', out);
  }
}

void githubEnd(ReportRun&, int) {}

}  // namespace

const ReportFormat LINT_GITHUB_FORMAT = {"github",         githubBegin,   githubListBegin,
                                         githubDiagnostic, githubListEnd, githubEnd};

}  // namespace qorven
