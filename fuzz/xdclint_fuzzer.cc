// Feeds arbitrary bytes to xdclint as a list held in memory (io/file_io's
// memory files) and holds the names its check calls stored equal to those
// the writer's copy stores, byte for byte and in number: the check must
// judge by the very rules qorven writes with. The first byte chooses how
// many bytes each read delivers, so that lines, characters and the kept
// part of a line cross every kind of block boundary; then the whole command
// runs on the list in text, with every kind on and its names, and in JSON,
// and must neither crash nor hang. And the check's fast path (plain lines
// taken whole) must hand out what it hands out when it
// takes every byte by the rules: the same diagnostics at the same places,
// the same stored names and totals. A name stored from the rest of a
// comment line cut at 254 characters is always told by the line's
// long-line warning, whatever the suppression comments in the list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/fault_plan.h"
#include "io/file_io.h"
#include "io/memory_files.h"
#include "xdc/api_list.h"
#include "xdclint/list_check.h"
#include "xdclint/recording_sink.h"
#include "xdclint/xdclint.h"

namespace {

std::FILE* sink = nullptr;
qorven::MemoryFiles files = {{{"list", {}, 0}, {"written", {}, 0}}};
qorven::OutputFile out;
std::string checked;

void storeName(void* context, qorven::LintSpot, const std::uint8_t* name, std::size_t length) {
  auto* names = static_cast<std::string*>(context);
  names->append(reinterpret_cast<const char*>(name), length);
  names->push_back('\0');
}

// What a line that begins with a comment hides must still be told: each
// name stored from a piece after such a line's cut stands on a line with a
// long-line warning, whatever the list's suppression comments say.
struct CutComments {
  const std::uint8_t* list;
  std::size_t size;
  std::vector<std::uint64_t> longLines;  // lines with a long-line warning
  bool hidden = false;
};

// Whether line `line` (from 1) of the list begins, carriage returns
// dropped, with "#".
bool beginsWithComment(const CutComments& c, std::uint64_t line) {
  std::uint64_t at = 1;
  bool start = true;
  for (std::size_t i = 0; i < c.size && c.list[i] != 26; ++i) {
    std::uint8_t b = c.list[i];
    if (b == '\r') continue;
    if (at == line && start) return b == '#';
    start = false;
    if (b == '\n') {
      ++at;
      start = true;
    }
  }
  return false;
}

void noteLongLine(void* context, const qorven::LintDiagnostic& d) {
  if (d.kind == qorven::LINT_LONG_LINE)
    static_cast<CutComments*>(context)->longLines.push_back(d.at.line);
}

void noteCutName(void* context, qorven::LintSpot at, const std::uint8_t*, std::size_t) {
  auto* c = static_cast<CutComments*>(context);
  if (at.byteColumn > 1 && beginsWithComment(*c, at.line)) {
    bool told = false;
    for (std::uint64_t line : c->longLines) told = told || line == at.line;
    // The warning comes at the line's end: the name is held until then.
    if (!told) c->longLines.push_back(~at.line);
  }
}

// Checks the memory file "list"; a list in memory is always read to its end.
void checkMemoryList(const qorven::LintOptions& options, const qorven::LintSink& sink,
                     qorven::LintTotals* totals) {
  qorven::InputFile in;
  if (qorven::openInput(in, "list") != qorven::IO_OK ||
      qorven::checkApiList(in, options, sink, totals) != qorven::LINT_OK) {
    std::abort();
  }
  qorven::closeInput(in);
}

void checkCutComments(const std::uint8_t* list, std::size_t size) {
  CutComments c{list, size, {}};
  qorven::LintOptions options = qorven::defaultLintOptions();
  options.maxShown = 0;
  qorven::LintSink sink;
  sink.context = &c;
  sink.diagnostic = noteLongLine;
  sink.storedName = noteCutName;
  qorven::LintTotals totals;
  checkMemoryList(options, sink, &totals);
  for (std::uint64_t waiting : c.longLines) {
    if ((waiting >> 63) == 0) continue;
    bool told = false;
    for (std::uint64_t line : c.longLines) told = told || line == ~waiting;
    if (!told) std::abort();
  }
}

// Every field of each diagnostic and stored name the check hands out, and
// its totals, as one text: the tests' own record.
std::string checkedRecord(bool byteByByte) {
  qorven::LintOptions options = qorven::defaultLintOptions();
  for (bool& on : options.enabled) on = true;
  options.maxShown = 0;
  options.byteByByte = byteByByte;
  qorven::test::RecordedCheck record = qorven::test::checkRecorded("list", options);
  if (!record.complete) std::abort();
  return record.everything + qorven::test::totalsText(record.totals);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (sink == nullptr) sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  files.files[0].bytes.assign(data + 1, data + size);
  qorven::setMemoryFiles(&files);

  qorven::IoFaultPlan plan;
  plan.readPiece = data[0] & 0x7F;
  checked.clear();
  qorven::LintSink names;
  names.context = &checked;
  names.storedName = storeName;
  qorven::LintTotals totals;
  qorven::InputFile in;
  {
    qorven::ScopedIoFaultPlan faults(plan);
    if (qorven::openInput(in, "list") != qorven::IO_OK ||
        qorven::checkApiList(in, qorven::defaultLintOptions(), names, &totals) != qorven::LINT_OK) {
      std::abort();
    }
    qorven::closeInput(in);
  }
  checked.push_back('\0');

  qorven::ApiListTotals written;
  if (qorven::openInput(in, "list") != qorven::IO_OK ||
      qorven::openOutput(out, "written") != qorven::IO_OK ||
      qorven::copyApiList(in, out, UINT32_MAX, &written) != qorven::API_LIST_OK ||
      qorven::closeOutput(out) != qorven::IO_OK) {
    std::abort();
  }
  qorven::closeInput(in);
  const std::vector<std::uint8_t>& payload = files.files[1].bytes;
  if (totals.names != written.entryCount || checked.size() != payload.size() ||
      checked.compare(0, checked.size(), reinterpret_cast<const char*>(payload.data()),
                      payload.size()) != 0) {
    std::abort();
  }

  // Both with the same reads, as the plan gives them.
  {
    qorven::ScopedIoFaultPlan faults(plan);
    if (checkedRecord(false) != checkedRecord(true)) std::abort();
  }

  checkCutComments(data + 1, size - 1);

  const char* text[] = {"xdclint", "-Wall", "--names", "--max-warnings=0", "list", nullptr};
  const char* json[] = {"xdclint", "--json", "list", nullptr};
  for (int status : {qorven::runXdclint(5, text, qorven::Console{sink, sink}),
                     qorven::runXdclint(3, json, qorven::Console{sink, sink})}) {
    if (status != qorven::XDCLINT_CLEAN && status != qorven::XDCLINT_WARNED) std::abort();
  }
  qorven::setMemoryFiles(nullptr);
  return 0;
}
