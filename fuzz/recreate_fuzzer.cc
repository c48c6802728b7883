// Holds xdcdump --recreate to its promise, in-process on files held in
// memory (io/file_io's memory files): for any bytes, a command found for them
// writes exactly those bytes when qorven runs it with the list found; and
// for a file that qorven writes from options and a list taken from the input
// (the first byte picks the mode, -p, -u and -a, as round_trip_fuzzer's
// does), a command is found, and it writes the same file again. The script
// around the command must hold the list as a here-document whose delimiter
// no line of the list is. Any difference aborts, as a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "io/memory_files.h"
#include "xdcdump/recreate.h"

namespace {

constexpr std::size_t MAX_NAME_LENGTH = 40;

std::FILE* sink = nullptr;

void check(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "recreate: check at line %d failed\n", line);
  std::abort();
}

// Runs qorven with `options`, the list `list` when `listed`, and an output;
// returns the output's bytes, or nothing when the run failed.
bool runQorven(const std::vector<std::string>& options, bool listed, const std::string& list,
               std::vector<std::uint8_t>* written) {
  std::vector<const char*> argv{"qorven"};
  for (const std::string& option : options) argv.push_back(option.c_str());
  if (listed) argv.push_back("list");
  argv.push_back("out.xdc");
  argv.push_back(nullptr);
  qorven::MemoryFiles files;
  files.files.push_back({"list", {list.begin(), list.end()}, 0});
  qorven::setMemoryFiles(&files);
  int status = qorven::runCommandLine(static_cast<int>(argv.size() - 1), argv.data(),
                                      qorven::Console{sink, sink});
  qorven::setMemoryFiles(nullptr);
  const qorven::MemoryFile* output = qorven::findMemoryFile(files, "out.xdc");
  if (status != 0 || files.files.size() != 2 || output == nullptr) return false;
  *written = output->bytes;
  return true;
}

// A command found for `bytes` writes them, and its script holds its list.
void checkFound(const qorven::QorvenCommand& command, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> again;
  check(runQorven(command.options, command.listed, command.list, &again));
  check(again == bytes);
  std::string script = qorven::recreateScript(command);
  if (!command.listed) return;
  // The last line is the delimiter; the here-document opens with it.
  std::size_t last = script.rfind('\n', script.size() - 2);
  check(last != std::string::npos);
  std::string delimiter = script.substr(last + 1, script.size() - last - 2);
  std::string end = "<<'" + delimiter + "'\n" + command.list + delimiter + "\n";
  check(script.size() > end.size() &&
        script.compare(script.size() - end.size(), end.size(), end) == 0);
  check(("\n" + command.list).find("\n" + delimiter + "\n") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (sink == nullptr) sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  qorven::QorvenCommand command;
  qorven::UnwrittenPart part;
  std::vector<std::uint8_t> input(data, data + size);
  if (qorven::findQorvenCommand(data, size, &command, &part)) {
    checkFound(command, input);
  } else {
    check(part.record != nullptr && part.offset <= size);
  }

  if (size == 0) return 0;
  std::uint8_t choice = data[0];
  static const char* const MODES[] = {nullptr, "-n", "-f", "-b", "-d"};
  const char* mode = MODES[(choice & 7) % 5];
  std::vector<std::string> options;
  if (mode != nullptr) options.emplace_back(mode);
  if ((choice & 0x08) != 0) options.emplace_back("-p");
  if ((choice & 0x10) != 0) options.emplace_back("-u");
  std::size_t at = 1;
  if ((choice & 0x20) != 0 && at < size) {
    std::string name;
    std::size_t length = data[at++] % (MAX_NAME_LENGTH + 1);
    for (; length > 0 && at < size; --length, ++at) {
      name += data[at] == 0 ? '_' : static_cast<char>(data[at]);
    }
    if (name.empty()) {
      options.emplace_back("-a");
      options.emplace_back("");
    } else {
      options.push_back("-a" + name);
    }
  }
  bool listed = mode != nullptr && (mode[1] == 'f' || mode[1] == 'd');
  std::string list(reinterpret_cast<const char*>(data + at), size - at);
  std::vector<std::uint8_t> written;
  if (!runQorven(options, listed, list, &written)) return 0;  // a refused pair of options
  check(qorven::findQorvenCommand(written.data(), written.size(), &command, &part));
  checkFound(command, written);
  return 0;
}
