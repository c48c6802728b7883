// The one recording sink of the checker's tests: all that a check of a list
// hands out, each field of every diagnostic and every stored name with its
// place, kept as text and as the pieces the tests look at, with the totals.
// Two readings of one list agree when their records do. No test framework
// in it: the fuzz target of the checker records its two readings with it too.
#ifndef QORVEN_TESTS_XDCLINT_RECORDING_SINK_H_
#define QORVEN_TESTS_XDCLINT_RECORDING_SINK_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/file_io.h"
#include "xdclint/list_check.h"

namespace qorven::test {

// The line shown under a diagnostic, and the cells before its caret.
struct RecordedShown {
  std::string source;
  std::size_t caretCells = 0;
};

struct RecordedCheck {
  // Each diagnostic as "kind@line:column:byteColumn", a duplicate's with
  // "<first place", apart by blanks.
  std::string diagnostics;
  // All the check hands out, a line each: every diagnostic as above with its
  // message, shown line, caret, name, repair and the file's own bytes shown
  // ("kind@spot message|source|caret|name|repair|bytes|byte caret cuts"),
  // and every stored name with its place
  // ("name line:column:byteColumn bytes").
  std::string everything;
  LintTotals totals;
  // The lines that have a diagnostic shown, and the stored names with their
  // places.
  std::vector<std::uint64_t> diagnosticLines;
  std::vector<std::pair<LintSpot, std::string>> names;
  // Each diagnostic that carries a repair, as "kind@line:column-bytes".
  std::string repairs;
  // Each diagnostic's shown line.
  std::vector<RecordedShown> shown;
  // Whether the list was opened and checked to its end.
  bool complete = false;
};

inline std::string recordedSpot(LintSpot at) {
  std::string text = std::to_string(at.line);
  text += ':';
  text += std::to_string(at.column);
  text += ':';
  text += std::to_string(at.byteColumn);
  return text;
}

inline void recordDiagnostic(void* context, const LintDiagnostic& d) {
  RecordedCheck& record = *static_cast<RecordedCheck*>(context);
  std::string entry = lintKindInfo(d.kind).name;
  entry += '@';
  entry += recordedSpot(d.at);
  if (d.hasNote) {
    entry += '<';
    entry += recordedSpot(d.noteAt);
  }
  if (!record.diagnostics.empty()) record.diagnostics += ' ';
  record.diagnostics += entry;
  record.everything += entry;
  record.everything += ' ';
  record.everything += d.message;
  record.everything += '|';
  record.everything += d.source;
  record.everything += '|';
  record.everything += std::to_string(d.caretCells);
  record.everything += '|';
  if (d.name != nullptr) {
    record.everything.append(reinterpret_cast<const char*>(d.name), d.nameLength);
  } else {
    record.everything += "(none)";
  }
  record.everything += '|';
  record.everything += std::to_string(d.repairBytes);
  // The file's own bytes of the region, for the forms that give them.
  record.everything += '|';
  if (d.sourceBytes != nullptr) {
    record.everything.append(reinterpret_cast<const char*>(d.sourceBytes), d.sourceCount);
  } else {
    record.everything += "(none)";
  }
  record.everything += '|';
  record.everything += std::to_string(d.sourceCaret);
  record.everything += d.sourceCutStart ? " cut-start" : "";
  record.everything += d.sourceCutEnd ? " cut-end" : "";
  record.everything += '\n';
  record.diagnosticLines.push_back(d.at.line);
  record.shown.push_back(RecordedShown{d.source, d.caretCells});
  if (d.repairBytes != 0) {
    if (!record.repairs.empty()) record.repairs += ' ';
    record.repairs += entry;
    record.repairs += '-';
    record.repairs += std::to_string(d.repairBytes);
  }
}

inline void recordName(void* context, LintSpot at, const std::uint8_t* name, std::size_t length) {
  RecordedCheck& record = *static_cast<RecordedCheck*>(context);
  record.everything += "name ";
  record.everything += recordedSpot(at);
  record.everything += ' ';
  record.everything.append(reinterpret_cast<const char*>(name), length);
  record.everything += '\n';
  record.names.emplace_back(at, std::string(reinterpret_cast<const char*>(name), length));
}

inline LintSink recordingSink(RecordedCheck& record) {
  LintSink sink;
  sink.context = &record;
  sink.diagnostic = recordDiagnostic;
  sink.storedName = recordName;
  return sink;
}

// Every total of a check, as text.
inline std::string totalsText(const LintTotals& totals) {
  std::string text = "names ";
  text += std::to_string(totals.names);
  text += " lines ";
  text += std::to_string(totals.lines);
  text += " warnings ";
  text += std::to_string(totals.warnings);
  text += " shown ";
  text += std::to_string(totals.shown);
  text += " suppressed ";
  text += std::to_string(totals.suppressed);
  text += " stopped ";
  text += std::to_string(totals.duplicateCheckStoppedAt);
  text += totals.stoppedEarly ? " early" : "";
  text += '\n';
  return text;
}

// The record of a check of the list at `path`, read to its end unless
// `complete` is false; without `storedNames`, a sink that takes no stored
// names, as the commands' sink where no form lists them.
inline RecordedCheck checkRecorded(const std::string& path, const LintOptions& options,
                                   bool storedNames = true) {
  RecordedCheck record;
  LintSink sink = recordingSink(record);
  if (!storedNames) sink.storedName = nullptr;
  InputFile in;
  record.complete = openInput(in, path.c_str()) == IO_OK &&
                    checkApiList(in, options, sink, &record.totals) == LINT_OK;
  closeInput(in);
  return record;
}

}  // namespace qorven::test

#endif  // QORVEN_TESTS_XDCLINT_RECORDING_SINK_H_
