// GitHub workflow commands, which a GitHub Actions run turns into
// annotations on the list's lines:
//
//   ::warning file=apis.txt,line=6,col=9,title=xdclint -Wedge-blank::trailing blank ...
//
// A property's value escapes "%", CR, LF, ":" and ",", a message "%", CR and
// LF, as the runner reads them back.
#include "xdclint/lint_report.h"

namespace qorven {

namespace {

constexpr const char* MSG_FIRST_LISTED = " (first listed on line %llu)";
constexpr const char* GITHUB_TITLE = "xdclint";

// With `property` set, ":" and "," are escaped too, because in a property they would end the value
// or the whole list of properties: "a,b" becomes "a%2Cb" there and stays as it is in a message.
void putEscaped(std::FILE* out, const char* text, bool property) {
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    if (c == '%' || c == '\r' || c == '\n' || (property && (c == ':' || c == ','))) {
      std::fprintf(out, "%%%02X", static_cast<unsigned char>(c));
    } else {
      std::fputc(c, out);
    }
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
