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
// A list of "N0" to "N<count - 1>", a line each.
std::string numberedLines(int count);

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  // Set when the run was ended from outside: it printed past its bound or
  // outlived its time limit (the case has failed already, saying which).
  bool ended = false;
  // The most bytes a stream captured in a file held on the disk, seen while
  // the run went on; and the folder of those files, gone once the run returns.
  std::uint64_t capturedBytes = 0;
  std::string captures;
};

// The most a run may print on one stream before the test ends it and fails
// the case: a fault that makes a command print without end must not fill the
// disk or the memory. A case that needs more passes its own bound.
constexpr std::uint64_t RUN_OUTPUT_BOUND = std::uint64_t{64} << 20;

// The failure of a run that printed more than `bound` bytes on `stream`.
std::string boundMessage(const std::string& command, const char* stream, std::uint64_t bound);

// The whole command run through its entry function in this process. A run
// that prints past `bound` on a stream cannot be stopped from outside while
// it goes on, so the test process ends then, saying so, with status 1.
RunResult runInProcess(const std::vector<std::string>& args,
                       std::uint64_t bound = RUN_OUTPUT_BOUND);

// While one stands, the watch of a run in this process does not look at its
// streams, so a run past the bound can end before the watch sees it, however
// slow the machine (an emulator, a sanitizer): what the check at the run's
// end is there for.
class StreamWatchPause {
 public:
  StreamWatchPause();
  ~StreamWatchPause();
  StreamWatchPause(const StreamWatchPause&) = delete;
  StreamWatchPause& operator=(const StreamWatchPause&) = delete;
};

// The same for xdcdump.
RunResult runDumpInProcess(const std::vector<std::string>& args,
                           std::uint64_t bound = RUN_OUTPUT_BOUND);

// The same for xdclint.
RunResult runLintInProcess(const std::vector<std::string>& args,
                           std::uint64_t bound = RUN_OUTPUT_BOUND);

// The built qorven run as a process in `directory`, with `args` after its
// name. Its standard output is a file, or a pipe when `outputIsPipe`. A run
// that prints more than `bound` bytes on a stream, or has not ended within
// 60 seconds, is ended (on POSIX with its process group) and fails the case;
// its captures are removed however it ends. On Windows a child process of the
// test, started directly: under wine the test itself already runs inside the
// emulator.
RunResult runBinary(const std::vector<std::string>& args, const std::string& directory,
                    bool outputIsPipe = false, const std::string& binary = QORVEN_BINARY,
                    std::uint64_t bound = RUN_OUTPUT_BOUND);

#ifdef _WIN32
// `args`, UTF-8, as the rest of a UTF-16 command line after the command's
// name: each one quoted, spaces between them, so that the C runtime's parser
// (the rules CommandLineToArgvW reads) gives every one back as it was.
std::wstring commandLineTail(const std::vector<std::string>& args);

// `binary` (UTF-8) started with `tail` after its quoted name and a space, in
// `directory`; its standard input from `stdinPath`, or the test's own when
// that is empty; its standard output to a file, or a pipe when
// `outputIsPipe`; its standard error to a file. A run that prints more than
// `bound` bytes on a stream, or has not ended within 60 seconds, is
// terminated and fails the test. The command's streams
// are in text mode, so its lines end in CRLF there: they come back with LF.
// A tail of its own lets a case hand over UTF-16 that no UTF-8 argument
// could give.
RunResult runWide(const std::string& binary, const std::wstring& tail,
                  const std::filesystem::path& directory,
                  const std::filesystem::path& stdinPath = {}, bool outputIsPipe = false,
                  std::uint64_t bound = RUN_OUTPUT_BOUND);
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
// for a limit, a mask, a pipe or a closed stream the case needs. The command
// leads a process group of its own, so that what it starts ends with it, and
// dies with the test. The caller waits, through finishProcess, which bounds
// what the two files take.
pid_t startProcess(const std::vector<std::string>& args, const std::string& directory,
                   const std::string& stdoutPath, const std::string& stderrPath,
                   const std::function<void()>& setup = {},
                   const std::string& binary = QORVEN_BINARY, const std::string& stdinPath = {});

// A wait status as a shell reports it: the exit status, or 128 and the
// signal that ended the run.
int shellStatus(int waitStatus);

// The raw wait status of `child`, or -1 when it did not end within 20
// seconds (it is killed then, with its process group, so that a hung run
// fails one case only) or when the regular files startProcess gave it as
// standard output and error grew past `bound` (killed too, and the case
// fails, naming the bound).
int finishProcess(pid_t child, std::uint64_t bound = RUN_OUTPUT_BOUND);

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
