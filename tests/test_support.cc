#include "test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/command_line.h"
#include "xdcdump/xdcdump.h"

namespace qorven::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qorven-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  root = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests make files unreadable or read-only; give the owner access back.
  for (auto& entry : std::filesystem::recursive_directory_iterator(root, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(root, ignored);
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {

std::string drain(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  return text;
}

std::string readText(const std::string& path) {
  Bytes bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

namespace {

RunResult runEntry(int (*entry)(int, const char* const[], const Console&), const char* name,
                   const std::vector<std::string>& args) {
  std::vector<const char*> argv{name};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  Console console{std::tmpfile(), std::tmpfile()};
  RunResult result;
  result.status = entry(static_cast<int>(argv.size() - 1), argv.data(), console);
  result.out = drain(console.out);
  result.err = drain(console.err);
  return result;
}

}  // namespace

RunResult runInProcess(const std::vector<std::string>& args) {
  return runEntry(runCommandLine, "qorven", args);
}

RunResult runDumpInProcess(const std::vector<std::string>& args) {
  return runEntry(runXdcdump, "xdcdump", args);
}

RunResult runBinary(const std::vector<std::string>& args, const std::string& directory,
                    bool outputIsPipe, const std::string& binary) {
  TempDir captures;
  std::string outPath = captures.path("stdout");
  std::string errPath = captures.path("stderr");
  std::vector<const char*> argv{binary.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  if (outputIsPipe && pipe(pipeEnds) != 0) ADD_FAILURE() << "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    int out =
        outputIsPipe ? pipeEnds[1] : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(directory.c_str()) != 0) {
      _exit(127);
    }
    execv(binary.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  RunResult result;
  if (outputIsPipe) {
    close(pipeEnds[1]);
    char chunk[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
      result.out.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "could not run " << binary;
    return result;
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!outputIsPipe) result.out = readText(outPath);
  result.err = readText(errPath);
  return result;
}

std::string usageText() {
  return "QORVEN Ver 1.10. \n"
         "USAGE: qorven [options] [InputFile] OutputFile\n"
         "\n"
         "-n => Generate XDC data for an MT safe OZT. (qorven -n OutputFile)\n"
         "-f => Generate XDC data for funnelling APIs listed in InputFile\n"
         "\t(qorven -f InputFile OutputFile)\n"
         "-b => Generate v4.11 SMP compatible XDC data for NOT funnelling any API\n"
         "\t(qorven -b OutputFile)\n"
         "-d => Generate v4.11 SMP compatible XDC data for NOT funnelling APIs listed in "
         "InputFile\n"
         "\t(qorven -d InputFile OuputFile)\n"
         "-u => Generate XDC data to declare an OZT to be MT unsafe\n"
         "\t(qorven -u OutputFile)\n"
         "-p => Generate XDC data to mark the OZT preemptible\n"
         "-a AppName => Generate XDC data to load OZT in application <AppName>\n"
         "\n"
         "InputFile: If required, contains a list of APIs, one per line without\n"
         "\t\tleading or trailing white spaces or trailing commas.\n"
         "OutputFile: File to which the generated XDC data will be written.\n";
}

namespace {

// Parses a quoted text with C escapes starting at `line[at]`, which is '"'.
std::string parseQuoted(const std::string& line, std::size_t& at) {
  std::string text;
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    char c = line[at];
    if (c != '\\') {
      text += c;
      continue;
    }
    char e = line[++at];
    switch (e) {
      case '0':
        text += '\0';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'x':
        text += static_cast<char>(std::stoi(line.substr(at + 1, 2), nullptr, 16));
        at += 2;
        break;
      default:
        text += e;
        break;
    }
  }
  ++at;  // the closing quote
  return text;
}

}  // namespace

Layout loadLayout(const std::string& name) {
  std::string path = std::string(QORVEN_FIXTURES) + "/" + name + ".layout";
  std::ifstream in(path);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  Layout layout;
  std::string record = "?";
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    if (line[start] == '#') {
      record = line.substr(line.find_first_not_of("# \t", start));
      continue;
    }
    std::istringstream words(line.substr(start));
    std::string kind;
    words >> kind;
    Bytes field;
    std::string label;
    if (kind == "u32" || kind == "u8" || kind == "zero") {
      unsigned long long value = 0;
      words >> value;
      if (kind == "u32") {
        for (int shift = 0; shift < 32; shift += 8) {
          field.push_back(static_cast<std::uint8_t>(value >> shift));
        }
      } else if (kind == "u8") {
        field.push_back(static_cast<std::uint8_t>(value));
      } else {
        field.assign(value, 0);
      }
      std::getline(words >> std::ws, label);
    } else if (kind == "text") {
      std::size_t at = line.find('"');
      std::string text = parseQuoted(line, at);
      field.assign(text.begin(), text.end());
      std::size_t labelStart = line.find_first_not_of(" \t", at);
      if (labelStart != std::string::npos) label = line.substr(labelStart);
    } else {
      ADD_FAILURE() << path << ":" << number << ": unknown field kind " << kind;
      continue;
    }
    layout.fields.push_back({layout.bytes.size(), field.size(), record + ": " + label});
    layout.bytes.insert(layout.bytes.end(), field.begin(), field.end());
  }
  return layout;
}

::testing::AssertionResult matchesLayout(const Bytes& actual, const Layout& expected) {
  std::size_t common = std::min(actual.size(), expected.bytes.size());
  std::size_t at = 0;
  while (at < common && actual[at] == expected.bytes[at]) ++at;
  if (at == common && actual.size() == expected.bytes.size()) {
    return ::testing::AssertionSuccess();
  }
  std::string where = "past the end of the expected file";
  for (const LayoutField& field : expected.fields) {
    if (at >= field.offset && at < field.offset + field.size) {
      where = field.where + " (byte " + std::to_string(at - field.offset) + " of the field)";
    }
  }
  auto result = ::testing::AssertionFailure();
  result << "file is " << actual.size() << " bytes, expected " << expected.bytes.size()
         << "; first difference at offset " << at << ", in " << where;
  if (at < common) {
    result << ": got 0x" << std::hex << int{actual[at]} << ", expected 0x"
           << int{expected.bytes[at]};
  }
  return result;
}

}  // namespace qorven::test
