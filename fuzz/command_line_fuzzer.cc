// Runs whole command lines in-process: bytes become an argument vector, and
// the scanner, the conflict rules, the dispatch and the generators run as
// they would from the shell, on files held in memory (io/file_io's memory
// files), so that a run costs no system call. The first byte may make the
// output or the list fail, so the error paths are explored too. Any crash,
// hang or sanitizer report is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "io/fault_plan.h"
#include "io/file_io.h"
#include "io/memory_files.h"

namespace {

constexpr std::size_t MAX_ARGUMENTS = 16;

std::FILE* sink = nullptr;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Two list files that every run finds as it found them before, so that a
// finding replays the same way; an output the run names is created anew.
qorven::MemoryFiles freshFiles() {
  qorven::MemoryFiles files;
  files.files.push_back({"in", bytesOf("FooApi\nBarApi\n"), 0});
  files.files.push_back({"list", bytesOf(std::string("# comment\nOne, 1\r\n\nTwo\x1AThree\n")), 0});
  return files;
}

qorven::IoFaultPlan planFrom(std::uint8_t choice) {
  qorven::IoFaultPlan plan;
  switch (choice % 8) {
    case 1:
      plan.writableBytes = choice;
      break;
    case 2:
      plan.failingStepBack = 1;
      break;
    case 3:
      plan.failClose = true;
      break;
    case 4:
      plan.readPiece = choice / 8 + 1u;
      break;
    case 5:
      plan.readableBytes = choice / 8;
      break;
    default:
      break;
  }
  return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (sink == nullptr) sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  if (size == 0) return 0;
  qorven::IoFaultPlan plan = planFrom(data[0]);

  // Arguments are separated by zero bytes.
  std::vector<std::string> arguments{"qorven"};
  std::string current;
  for (std::size_t i = 1; i < size && arguments.size() <= MAX_ARGUMENTS; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\0') {
      arguments.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (arguments.size() <= MAX_ARGUMENTS) arguments.push_back(current);

  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  qorven::MemoryFiles files = freshFiles();
  qorven::setMemoryFiles(&files);
  int status = 0;
  {
    qorven::ScopedIoFaultPlan faults(plan);
    status = qorven::runCommandLine(static_cast<int>(argv.size() - 1), argv.data(),
                                    qorven::Console{sink, sink});
  }
  qorven::setMemoryFiles(nullptr);
  if (status != 0 && status != 1) std::abort();
  return 0;
}
