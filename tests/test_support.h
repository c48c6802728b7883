// Helpers shared by the tests: scratch directories, files as bytes, runs of
// the command in-process and as a process, and the annotated byte layouts
// under fixtures/ that say, field by field, what a file must hold.
#ifndef QORVEN_TESTS_TEST_SUPPORT_H_
#define QORVEN_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <filesystem>
#else
#include <sys/types.h>
#endif

namespace qorven::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory, removed with everything in it at the end of its scope.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path(const std::string& name) const { return root + "/" + name; }
  std::string root;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// Whether /dev/full, a device on which every write fails, can be used.
bool hasFullDevice();
Bytes toBytes(const std::string& text);

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The whole command run through its entry function in this process.
RunResult runInProcess(const std::vector<std::string>& args);

// The same for xdcdump.
RunResult runDumpInProcess(const std::vector<std::string>& args);

// The same for xdclint.
RunResult runLintInProcess(const std::vector<std::string>& args);

// The built qorven run as a process in `directory`, with `args` after its
// name. Its standard output is a file, or a pipe when `outputIsPipe`. On
// Windows a child process of the test, started directly: under wine the
// test itself already runs inside the emulator.
RunResult runBinary(const std::vector<std::string>& args, const std::string& directory,
                    bool outputIsPipe = false, const std::string& binary = QORVEN_BINARY);

#ifdef _WIN32
// `args`, UTF-8, as the rest of a UTF-16 command line after the command's
// name: each one quoted, spaces between them, so that the C runtime's parser
// (the rules CommandLineToArgvW reads) gives every one back as it was.
std::wstring commandLineTail(const std::vector<std::string>& args);

// `binary` (UTF-8) started with `tail` after its quoted name and a space, in
// `directory`; its standard input from `stdinPath`, or the test's own when
// that is empty; its standard output to a file, or a pipe when
// `outputIsPipe`; its standard error to a file. A run that has not ended
// within 60 seconds is terminated and fails the test. The command's streams
// are in text mode, so its lines end in CRLF there: they come back with LF.
// A tail of its own lets a case hand over UTF-16 that no UTF-8 argument
// could give.
RunResult runWide(const std::string& binary, const std::wstring& tail,
                  const std::filesystem::path& directory,
                  const std::filesystem::path& stdinPath = {}, bool outputIsPipe = false);
#else
// The argument vector that starts `binary` with `args`: through the
// cross-build's emulator where there is one. Null-terminated; the strings
// must outlive it.
std::vector<const char*> commandVector(const std::string& binary,
                                       const std::vector<std::string>& args);

// `binary` started as a process in `directory`, its standard output on
// `stdoutPath` (which must exist) and its standard error in `stderrPath`
// (made afresh), its standard input from `stdinPath` or the test's own when
// that is empty; `setup` runs in the child just before the command starts,
// for a limit, a mask, a pipe or a closed stream the case needs. The caller
// waits.
pid_t startProcess(const std::vector<std::string>& args, const std::string& directory,
                   const std::string& stdoutPath, const std::string& stderrPath,
                   const std::function<void()>& setup = {},
                   const std::string& binary = QORVEN_BINARY, const std::string& stdinPath = {});

// A wait status as a shell reports it: the exit status, or 128 and the
// signal that ended the run.
int shellStatus(int waitStatus);

// The raw wait status of `child`, or -1 when it did not end within 20
// seconds (it is killed then, so that a hung run fails one case only).
int finishProcess(pid_t child);

// A scratch directory with a work directory inside, so that what a run
// leaves in the work directory can be listed apart from the test's own
// files (its captured standard error among them).
struct Scratch {
  TempDir dir;
  std::string work = dir.path("work");
  Scratch();
  std::string path(const std::string& name) const { return work + "/" + name; }
};
#endif

// Everything a run of the command prints when given no arguments or -h.
std::string usageText();

// A fixture file `fixtures/<name>.layout`: one field per line, as
//   u32 16        dataSize
//   u8 7          name length
//   text "QEV_Bag" name        (C escapes: \0 \n \r \t \\ \" \xNN)
//   zero 8        name padding
// and "# Record" lines that name the record the next fields belong to.
struct LayoutField {
  std::size_t offset;
  std::size_t size;
  std::string where;  // "record: field"
};
struct Layout {
  Bytes bytes;
  std::vector<LayoutField> fields;
};
Layout loadLayout(const std::string& name);

// Compares a file with a layout; a mismatch names the first differing offset
// and the record and field it falls in.
::testing::AssertionResult matchesLayout(const Bytes& actual, const Layout& expected);

}  // namespace qorven::test

#endif  // QORVEN_TESTS_TEST_SUPPORT_H_
