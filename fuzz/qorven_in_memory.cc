/*
 * Runs one command line against the caller's memory files, installed only around that call, with
 * both console streams sent to one shared sink.
 */
#include "qorven_in_memory.h"

#include <cstdlib>

#include "cli/command_line.h"
#include "io/console.h"
#include "io/file_io.h"

namespace qorven::fuzz {

std::FILE* discardedOutput() {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  return sink;
}

int runQorvenInMemory(const std::vector<const char*>& options, bool listed, const std::string& list,
                      MemoryFiles& files) {
  std::vector<const char*> argv{"qorven"};
  argv.insert(argv.end(), options.begin(), options.end());
  if (listed) argv.push_back(LIST_NAME);
  argv.push_back(OUTPUT_NAME);
  argv.push_back(nullptr);
  files.files.push_back({LIST_NAME, {list.begin(), list.end()}, 0});
  setMemoryFiles(&files);
  std::FILE* sink = discardedOutput();
  // The closing null is not counted: qorven, -f, list and out.xdc give 4.
  int status = runCommandLine(static_cast<int>(argv.size() - 1), argv.data(), Console{sink, sink});
  // Detached before returning, since the caller owns the files and may destroy them.
  setMemoryFiles(nullptr);
  return status;
}

}  // namespace qorven::fuzz
