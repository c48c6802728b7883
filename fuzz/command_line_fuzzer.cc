// Runs whole command lines in-process: bytes become an argument vector, and
// the scanner, the conflict rules, the dispatch and the generators run as
// they would from the shell, writing into a scratch directory. The first
// byte may make the output or the list fail, so the error paths are
// explored too. Any crash, hang or sanitizer report is a finding.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "xdc/file_io.h"

namespace {

constexpr std::size_t MAX_ARGUMENTS = 16;

std::FILE* sink = nullptr;
char scratch[] = "/tmp/qorven-fuzz-XXXXXX";

void writeListFile(const char* name, const char* text) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) std::abort();
  std::fputs(text, file);
  std::fclose(file);
}

// Two list files that every run finds as it found them before, so that a
// finding replays the same way.
void writeListFiles() {
  writeListFile("in", "FooApi\nBarApi\n");
  writeListFile("list", "# comment\nOne, 1\r\n\nTwo\x1AThree\n");
}

void removeScratchDirectory();

// Runs happen inside the scratch directory, so corpus paths handed to the
// fuzzer must be absolute.
void prepareScratchDirectory() {
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) std::abort();
  sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  std::atexit(removeScratchDirectory);
}

// Removes what the last run wrote, so the directory does not fill up.
void cleanScratchDirectory() {
  DIR* dir = opendir(".");
  if (dir == nullptr) std::abort();
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") unlink(name.c_str());
  }
  closedir(dir);
}

void removeScratchDirectory() {
  cleanScratchDirectory();
  rmdir(scratch);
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
  if (sink == nullptr) prepareScratchDirectory();
  if (size == 0) return 0;
  cleanScratchDirectory();
  writeListFiles();
  qorven::IoFaultPlan plan = planFrom(data[0]);

  // Arguments are separated by zero bytes. A "/" is dropped so that every
  // path stays inside the scratch directory.
  std::vector<std::string> arguments{"qorven"};
  std::string current;
  for (std::size_t i = 1; i < size && arguments.size() <= MAX_ARGUMENTS; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\0') {
      arguments.push_back(current);
      current.clear();
    } else if (c != '/') {
      current += c;
    }
  }
  if (arguments.size() <= MAX_ARGUMENTS) arguments.push_back(current);

  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  qorven::setIoFaultPlan(plan);
  int status = qorven::runCommandLine(static_cast<int>(argv.size() - 1), argv.data(),
                                      qorven::Console{sink, sink});
  qorven::setIoFaultPlan(qorven::IoFaultPlan{});
  if (status != 0 && status != 1) std::abort();
  return 0;
}
