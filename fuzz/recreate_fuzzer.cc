// Holds xdcdump --recreate to its promise, in-process on files held in
// memory (io/memory_files.h): for any bytes, a command found for them
// writes exactly those bytes when qorven runs it with the list its script
// holds; and for a file that qorven writes from options and a list taken
// from the input (the first byte picks the mode, -p, -u and -a, as
// round_trip_fuzzer's does), a command is found, and it writes the same file
// again. The same bytes read as a stream, which is read only as far as its
// bags promise, give the same script where the file gives one, and any
// script they give writes the front of them. The script must hold the list
// as a here-document in which no line begins with "#", as its delimiter
// does. Any difference aborts, as a finding.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/file_io.h"
#include "io/memory_files.h"
#include "qorven_in_memory.h"
#include "xdcdump/recreate.h"

namespace {

constexpr std::size_t MAX_NAME_LENGTH = 40;

void check(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "recreate: check at line %d failed\n", line);
  std::abort();
}

// Runs qorven with `options`, the list `list` when `listed`, and an output;
// returns the output's bytes, or nothing when the run failed.
bool runQorven(const std::vector<std::string>& options, bool listed, const std::string& list,
               std::vector<std::uint8_t>* written) {
  std::vector<const char*> words;
  for (const std::string& option : options) words.push_back(option.c_str());
  qorven::MemoryFiles files;
  int status = qorven::fuzz::runQorvenInMemory(words, listed, list, files);
  const qorven::MemoryFile* output = qorven::findMemoryFile(files, qorven::fuzz::OUTPUT_NAME);
  if (status != 0 || files.files.size() != 2 || output == nullptr) return false;
  *written = output->bytes;
  return true;
}

// What a recreation of some bytes gave: the command and its script, whose
// list is taken from the script's here-document.
struct Recreated {
  qorven::QorvenCommand command;
  std::string script;
  std::string list;
};

// The list of a script: the lines between its here-document's opening and
// its delimiter's line, which end the script before the closing "}".
std::string listOf(const qorven::QorvenCommand& command, const std::string& script) {
  std::string delimiter = qorven::RECREATE_LIST_DELIMITER;
  std::string line = "\"${QORVEN:-qorven}\"";
  // Appended piece by piece: gcc 12 takes `" " + string` for an overlapping
  // copy in a release build.
  for (const std::string& option : command.options) {
    line += ' ';
    line += qorven::shellQuoted(option);
  }
  if (!command.listed) {
    line += " \"$1\"\n";
    check(script.size() > line.size() &&
          script.compare(script.size() - line.size(), line.size(), line) == 0);
    return std::string();
  }
  line += " /dev/stdin \"$1\" <<'";
  line += delimiter;
  line += "'\n";
  std::size_t opening = script.find(line);
  check(opening != std::string::npos);
  std::size_t start = opening + line.size();
  std::string end = delimiter + "\n}\n";
  check(script.size() >= start + end.size() &&
        script.compare(script.size() - end.size(), end.size(), end) == 0);
  std::string list = script.substr(start, script.size() - end.size() - start);
  // No line of the list begins with the delimiter's first byte.
  check(list.empty() || (list[0] != '#' && list.back() == '\n'));
  check(list.find("\n#") == std::string::npos);
  return list;
}

// Recreates `bytes` read as a regular file or as a stream (a device);
// false when no command writes them.
bool recreate(const std::vector<std::uint8_t>& bytes, bool stream, Recreated* found) {
  qorven::MemoryFiles files;
  files.files.emplace_back("in.xdc", bytes);
  if (stream) files.files.back().kind = qorven::MEMORY_DEVICE;
  qorven::setMemoryFiles(&files);
  qorven::InputFile in;
  check(qorven::openInput(in, "in.xdc") == qorven::IO_OK);
  qorven::ScriptOutput script;
  qorven::UnwrittenPart part;
  qorven::RecreateOutcome outcome = qorven::recreateFile(in, script, &found->command, &part);
  qorven::closeInput(in);
  qorven::setMemoryFiles(nullptr);
  check(outcome != qorven::RECREATE_READ_ERROR);
  if (outcome == qorven::RECREATE_UNWRITTEN) {
    check(part.record != nullptr && part.offset <= bytes.size());
    check(script.held.empty());
    return false;
  }
  found->script = script.held;
  found->list = listOf(found->command, found->script);
  return true;
}

// The file `bytes` comes back from its script, read either way.
void checkComesBack(const std::vector<std::uint8_t>& bytes, bool mustBeFound) {
  Recreated file;
  Recreated stream;
  bool fromFile = recreate(bytes, false, &file);
  bool fromStream = recreate(bytes, true, &stream);
  check(fromFile || !mustBeFound);
  std::vector<std::uint8_t> again;
  if (fromFile) {
    check(runQorven(file.command.options, file.command.listed, file.list, &again));
    check(again == bytes);
    check(fromStream && stream.script == file.script);
  }
  if (fromStream) {
    check(runQorven(stream.command.options, stream.command.listed, stream.list, &again));
    check(again.size() <= bytes.size() && std::equal(again.begin(), again.end(), bytes.begin()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkComesBack(std::vector<std::uint8_t>(data, data + size), false);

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
  checkComesBack(written, true);
  return 0;
}
