// Diagnostics as gcc prints them, so that editors, problem matchers and
// people read them as they read a compiler's:
//
//   apis.txt:6:9: warning: trailing blank is part of the name "Open " [-Wedge-blank]
//       6 | Open␠
//         |     ^
//
// The echoed line stands behind a gutter of the line number and " | ", so
// no echoed line is ever taken for a diagnostic of its own.
#include <cstring>

#include "xdc/api_list_rules.h"
#include "xdclint/lint_report.h"
#include "xdclint/lint_text.h"

namespace qorven {

namespace {

// gcc's colours: a bold locus, the warning and its option in bold magenta,
// a note in bold cyan, and the caret in its diagnostic's colour.
constexpr const char* COLOR_LOCUS = "\33[01m\33[K";
constexpr const char* COLOR_WARNING = "\33[01;35m\33[K";
constexpr const char* COLOR_NOTE = "\33[01;36m\33[K";
constexpr const char* COLOR_END = "\33[m\33[K";
// ... and a fix-it's deletion in red, as gcc's fixit-delete.
constexpr const char* COLOR_DELETE = "\33[31m\33[K";

constexpr const char* MSG_FIRST_LISTED = "first listed here";

// The gutter is as wide as the line number, and at least gcc's five.
constexpr std::size_t GUTTER_WIDTH = 5;

// Each diagnostic, its source line, caret and note included, is put
// together here and leaves in one write, as gcc's do: standard error is
// unbuffered, so a byte at a time would be a system call each, and the
// lines of two checks that share a terminal or a build log would splice
// into each other ("ss2.txt:1421:255: warning"), which a problem matcher
// then reads with the wrong file name. A diagnostic holds at most a few
// KiB but for its file name, written twice (its place and its note's);
// one too large for the buffer (a file name of thousands of bytes) leaves
// in as few writes as it takes, each a full buffer. A pipe keeps a write
// whole only up to PIPE_BUF (4 KiB on Linux), so that is where a shared
// pipe can still split one.
constexpr std::size_t REPORT_CAPACITY = 16 * 1024;

struct Report {
  std::FILE* out;
  bool color;
  std::size_t used;
  char bytes[REPORT_CAPACITY];
};

void sendReport(Report& r) {
  if (r.used != 0) std::fwrite(r.bytes, 1, r.used, r.out);
  r.used = 0;
}

void putBytes(Report& r, const char* bytes, std::size_t count) {
  while (count != 0) {
    if (r.used == REPORT_CAPACITY) sendReport(r);
    std::size_t room = REPORT_CAPACITY - r.used;
    std::size_t part = count < room ? count : room;
    std::memcpy(r.bytes + r.used, bytes, part);
    r.used += part;
    bytes += part;
    count -= part;
  }
}

void putString(Report& r, const char* text) { putBytes(r, text, std::strlen(text)); }

void putChar(Report& r, char c) {
  if (r.used == REPORT_CAPACITY) sendReport(r);
  r.bytes[r.used++] = c;
}

void putRepeated(Report& r, char c, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) putChar(r, c);
}

// The decimal digits of `value` into `digits` (room for 20), unterminated;
// returns how many.
std::size_t decimalDigits(std::uint64_t value, char* digits) {
  char reversed[20];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

void putDecimal(Report& r, std::uint64_t value) {
  char digits[20];
  putBytes(r, digits, decimalDigits(value, digits));
}

// A path or a message as it is, but for its control characters
// (lintTextUnit), each byte of which is written \xNN, so that the line stays
// one line and a terminal shows it as it stands.
void putText(Report& r, const char* text) {
  static const char HEX[] = "0123456789abcdef";
  auto bytes = reinterpret_cast<const std::uint8_t*>(text);
  std::size_t count = std::strlen(text);
  std::size_t plain = 0;  // where the run of bytes written as they are starts
  for (std::size_t i = 0; i < count;) {
    LintTextUnit unit = lintTextUnit(bytes + i, count - i);
    if (unit.control) {
      putBytes(r, text + plain, i - plain);
      for (std::size_t j = 0; j < unit.length; ++j) {
        std::uint8_t c = bytes[i + j];
        const char escaped[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
        putBytes(r, escaped, sizeof escaped);
      }
      plain = i + unit.length;
    }
    i += unit.length;
  }
  putBytes(r, text + plain, count - plain);
}

void putPath(Report& r, const char* path) { putText(r, listName(path)); }

void startColor(Report& r, const char* color) {
  if (r.color) putString(r, color);
}

void endColor(Report& r) {
  if (r.color) putString(r, COLOR_END);
}

// "path:line:column", as every line that names a place begins.
void putPlace(const ReportRun& run, Report& r, LintSpot at) {
  putPath(r, run.path);
  putChar(r, ':');
  putDecimal(r, at.line);
  putChar(r, ':');
  putDecimal(r, reportedColumn(run, at));
}

void putLocus(const ReportRun& run, Report& r, LintSpot at) {
  startColor(r, COLOR_LOCUS);
  putPlace(run, r, at);
  putChar(r, ':');
  endColor(r);
}

// The repair under the caret, as gcc's fix-it line shows a deletion: a "-"
// under each cell of the bytes to delete.
void putFixIt(Report& r, const LintDiagnostic& d, std::size_t gutterWidth) {
  if (d.repairBytes == 0 || d.sourceBytes == nullptr || d.sourceCount > LINT_SHOWN_BYTES + 8 ||
      d.sourceCaret + d.repairBytes > d.sourceCount) {
    return;
  }
  LintShownPart part{d.sourceBytes,    d.sourceCount,  d.sourceCaret,
                     d.sourceCutStart, d.sourceCutEnd, d.sourceAsciiPictures};
  char scratch[lintShownCapacity(LINT_SHOWN_BYTES + 8)];
  std::size_t end = lintShownCells(part, d.sourceCaret + d.repairBytes, scratch);
  if (end <= d.caretCells) return;
  putRepeated(r, ' ', gutterWidth);
  putString(r, " | ");
  putRepeated(r, ' ', d.caretCells);
  startColor(r, COLOR_DELETE);
  putRepeated(r, '-', end - d.caretCells);
  endColor(r);
  putChar(r, '\n');
}

void putGutteredSource(Report& r, const LintDiagnostic& d) {
  char number[20];
  std::size_t digits = decimalDigits(d.at.line, number);
  std::size_t width = digits < GUTTER_WIDTH ? GUTTER_WIDTH : digits;
  putRepeated(r, ' ', width - digits);
  putBytes(r, number, digits);
  putString(r, " | ");
  putString(r, d.source);
  putChar(r, '\n');
  putRepeated(r, ' ', width);
  putString(r, " | ");
  putRepeated(r, ' ', d.caretCells);
  startColor(r, COLOR_WARNING);
  putChar(r, '^');
  endColor(r);
  putChar(r, '\n');
  putFixIt(r, d, width);
}

void gccDiagnostic(void* context, const LintDiagnostic& d) {
  const ReportRun& run = *static_cast<ReportRun*>(context);
  Report r;
  r.out = run.console->err;
  r.color = run.color;
  r.used = 0;
  putLocus(run, r, d.at);
  putChar(r, ' ');
  startColor(r, COLOR_WARNING);
  putString(r, "warning: ");
  endColor(r);
  putText(r, d.message);
  putString(r, " [");
  startColor(r, COLOR_WARNING);
  putString(r, "-W");
  putString(r, lintKindInfo(d.kind).name);
  endColor(r);
  putString(r, "]\n");
  if (d.source[0] != '\0') putGutteredSource(r, d);
  if (d.hasNote) {
    putLocus(run, r, d.noteAt);
    putChar(r, ' ');
    startColor(r, COLOR_NOTE);
    putString(r, "note: ");
    endColor(r);
    putString(r, MSG_FIRST_LISTED);
    putChar(r, '\n');
  }
  sendReport(r);
}

bool gccBegin(ReportRun&) { return true; }
void gccListBegin(ReportRun&) {}

// Each note a line of its own, in one write.
void gccListEnd(ReportRun& run, const ListOutcome& outcome) {
  ListNote notes[LINT_MOST_NOTES];
  int count = listNotes(outcome, notes);
  for (int i = 0; i < count; ++i) {
    Report r;
    r.out = run.console->err;
    r.color = run.color;
    r.used = 0;
    if (notes[i].failure) {
      putString(r, "xdclint: ");
      putPath(r, outcome.path);
      putString(r, ": ");
    } else {
      startColor(r, COLOR_LOCUS);
      putPath(r, outcome.path);
      putChar(r, ':');
      endColor(r);
      putChar(r, ' ');
      startColor(r, COLOR_NOTE);
      putString(r, "note: ");
      endColor(r);
    }
    putText(r, notes[i].text);
    putChar(r, '\n');
    sendReport(r);
  }
}

void gccEnd(ReportRun&, int) {}

}  // namespace

void gccStoredName(void* context, LintSpot at, const std::uint8_t* name, std::size_t length) {
  const ReportRun& run = *static_cast<ReportRun*>(context);
  char quoted[lintQuotedCapacity(API_PIECE_CAPACITY)];
  std::size_t quotedLength = quoteLintName(quoted, name, length);
  Report r;
  r.out = run.console->out;
  r.color = false;
  r.used = 0;
  putPlace(run, r, at);
  putString(r, ": ");
  putBytes(r, quoted, quotedLength);
  putChar(r, '\n');
  sendReport(r);
}

const ReportFormat LINT_GCC_FORMAT = {"gcc",         gccBegin,   gccListBegin,
                                      gccDiagnostic, gccListEnd, gccEnd};

}  // namespace qorven
