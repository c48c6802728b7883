#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <map>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "cli/command_line.h"
#include "io/replacement.h"
#include "xdcdump/xdcdump.h"
#include "xdclint/xdclint.h"

namespace qorven::test {

namespace {

// The scratch directories that stand, so that a test process that must end
// at once (a run in it printing past its bound) removes them first.
std::mutex standingLock;
std::set<std::string> standing;

void stand(const std::string& root) {
  std::lock_guard<std::mutex> held(standingLock);
  standing.insert(root);
}

void removeTree(const std::string& root) {
  std::error_code ignored;
  // Tests make files unreadable or read-only; give the owner access back.
  for (auto& entry : std::filesystem::recursive_directory_iterator(root, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(root, ignored);
}

// Every scratch directory, before the test process ends at once.
void removeStanding() {
  std::lock_guard<std::mutex> held(standingLock);
  for (const std::string& root : standing) removeTree(root);
}

}  // namespace

#ifdef _WIN32
// No mkdtemp: a name from the process, the time and a counter, made ours by
// creating the directory, which fails when the name is taken.
TempDir::TempDir() {
  static unsigned made = 0;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "qorven-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount64()) + "-" + std::to_string(++made);
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      // Forward slashes, so that paths built by appending "/name" and
      // quoted in messages read the same as on POSIX.
      root = (base / name).generic_string();
      stand(root);
      return;
    }
  }
  ADD_FAILURE() << "cannot make a scratch directory in " << base.string();
}
#else
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qorven-test-XXXXXX").string();
  root = pattern;
  if (mkdtemp(root.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  stand(root);
}
#endif

TempDir::~TempDir() {
  {
    std::lock_guard<std::mutex> held(standingLock);
    standing.erase(root);
  }
  removeTree(root);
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
#ifdef _WIN32
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
#else
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
#endif
}

bool hasFullDevice() {
#ifdef _WIN32
  // Under wine "/dev/full" reaches the host's device, which a Windows
  // program would take for an ordinary file and try to replace.
  return false;
#else
  return fileExists("/dev/full");
#endif
}

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string numberedLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += 'N';
    lines += std::to_string(i);
    lines += '\n';
  }
  return lines;
}

namespace {

// What `file` holds, to `most` bytes.
std::string drain(std::FILE* file, std::uint64_t most) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char chunk[4096];
  std::size_t got;
  while (text.size() < most && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(got, most - text.size())));
  }
  std::fclose(file);
  return text;
}

// A path rather than a narrow name, so that Windows opens the file the wide
// name of a scratch directory gives. No more than `most` bytes of it: a run
// ended past its bound leaves a file larger than that.
std::string readText(const std::filesystem::path& path,
                     std::uint64_t most = RUN_OUTPUT_BOUND) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char chunk[65536];
  while (text.size() < most && in) {
    std::uint64_t wanted = std::min<std::uint64_t>(sizeof chunk, most - text.size());
    in.read(chunk, static_cast<std::streamsize>(wanted));
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

// `got` bytes appended to `text`, but no more than `bound` in all; false
// when some did not fit.
bool appendBounded(std::string& text, const char* chunk, std::size_t got, std::uint64_t bound) {
  std::uint64_t room = bound - std::min<std::uint64_t>(bound, text.size());
  text.append(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(got, room)));
  return got <= room;
}

// How many bytes an open stream's file holds on the disk.
std::uint64_t streamBytes(std::FILE* file) {
  if (file == nullptr) return 0;
#ifdef _WIN32
  struct __stat64 status;
  if (_fstat64(_fileno(file), &status) != 0) return 0;
#else
  struct stat status;
  if (fstat(fileno(file), &status) != 0) return 0;
#endif
  return static_cast<std::uint64_t>(status.st_size);
}

// The stream of the two that holds more than `bound` bytes, or null.
const char* overBound(std::FILE* out, std::FILE* err, std::uint64_t bound) {
  return streamBytes(out) > bound   ? "standard output"
         : streamBytes(err) > bound ? "standard error"
                                    : nullptr;
}

// Whether a StreamWatchPause stands.
std::atomic<bool> watchPaused{false};

// Watches the two streams of a run in this process while it goes on. A run
// printing without end cannot be stopped from outside, so past the bound the
// test process ends, saying why; the scratch streams have no name and go
// with it. A run that ended past the bound before the watch saw it fails its
// case.
struct StreamWatch {
  StreamWatch(const char* command, std::FILE* out, std::FILE* err, std::uint64_t bound)
      : command(command), out(out), err(err), bound(bound), watcher([this] {
          std::unique_lock<std::mutex> held(lock);
          while (!wake.wait_for(held, std::chrono::milliseconds(1), [this] { return done; })) {
            if (watchPaused.load()) continue;
            const char* over = overBound(this->out, this->err, this->bound);
            if (over == nullptr) continue;
            std::fprintf(stderr, "%s; the test process ends here\n",
                         boundMessage(this->command, over, this->bound).c_str());
            std::fflush(stderr);
            removeStanding();
            std::_Exit(1);
          }
        }) {}
  ~StreamWatch() {
    {
      std::lock_guard<std::mutex> held(lock);
      done = true;
    }
    wake.notify_one();
    watcher.join();
    std::fflush(out);
    std::fflush(err);
    const char* over = overBound(out, err, bound);
    if (over != nullptr) ADD_FAILURE() << boundMessage(command, over, bound);
  }
  StreamWatch(const StreamWatch&) = delete;
  StreamWatch& operator=(const StreamWatch&) = delete;
  const char* command;
  std::FILE* out;
  std::FILE* err;
  std::uint64_t bound;
  std::mutex lock;
  std::condition_variable wake;
  bool done = false;
  std::thread watcher;  // last: it starts once the rest stands
};

}  // namespace

namespace {

// A stream for what a run prints, gone when closed.
std::FILE* scratchStream() {
#ifdef _WIN32
  // The C runtime's tmpfile makes its file in the root of the drive, under
  // names that tests running side by side share.
  char directory[MAX_PATH];
  char name[MAX_PATH];
  if (GetTempPathA(sizeof directory, directory) == 0 ||
      GetTempFileNameA(directory, "qvn", 0, name) == 0) {
    return nullptr;
  }
  return std::fopen(name, "w+bD");
#else
  return std::tmpfile();
#endif
}

RunResult runEntry(int (*entry)(int, const char* const[], const Console&), const char* name,
                   const std::vector<std::string>& args, std::uint64_t bound) {
  std::vector<const char*> argv{name};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  Console console{scratchStream(), scratchStream()};
  RunResult result;
  {
    StreamWatch watch(name, console.out, console.err, bound);
    result.status = entry(static_cast<int>(argv.size() - 1), argv.data(), console);
  }
  // A run that replaced its output ignores terminating signals until the
  // process ends; this process goes on, and starts children of its own.
  restoreSignalsAfterCommit();
  result.out = drain(console.out, bound);
  result.err = drain(console.err, bound);
  return result;
}

}  // namespace

StreamWatchPause::StreamWatchPause() { watchPaused = true; }
StreamWatchPause::~StreamWatchPause() { watchPaused = false; }

std::string boundMessage(const std::string& command, const char* stream, std::uint64_t bound) {
  std::string size = std::to_string(bound) + " bytes";
  if (bound >= (1u << 20) && bound % (1u << 20) == 0) {
    size = std::to_string(bound >> 20) + " MiB (" + size + ")";
  }
  return command + " printed more than " + size + " on " + stream +
         ", the bound of what a test captures of a run: it was ended";
}

RunResult runInProcess(const std::vector<std::string>& args, std::uint64_t bound) {
  return runEntry(runCommandLine, "qorven", args, bound);
}

RunResult runDumpInProcess(const std::vector<std::string>& args, std::uint64_t bound) {
  return runEntry(runXdcdump, "xdcdump", args, bound);
}

RunResult runLintInProcess(const std::vector<std::string>& args, std::uint64_t bound) {
  return runEntry(runXdclint, "xdclint", args, bound);
}

#ifdef _WIN32
namespace {

// How long a run may take before it is ended and fails its case, so that a
// hung run fails one case only.
constexpr DWORD TEST_RUN_LIMIT_MS = 60000;
// The exit status a run that was ended that way is given.
constexpr UINT TEST_RUN_ENDED_STATUS = 99;

// One argument as the C runtime's command-line parser reads it back:
// quoted, with backslashes doubled only where a quote follows them. Both
// are ASCII, so the UTF-8 is quoted before it is made UTF-16.
void appendQuoted(std::string& line, const std::string& arg) {
  line += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                  static_cast<int>(utf8.size()), nullptr, 0);
  if (units <= 0) {
    ADD_FAILURE() << "not UTF-8: " << utf8;
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), units);
  return wide;
}

std::string withLineFeeds(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  }
  return lines;
}

HANDLE inheritableFile(const std::filesystem::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What the pipe holds now, without waiting for more; false once it holds
// more than `bound` could take.
bool takeWaiting(HANDLE pipe, std::string& text, std::uint64_t bound) {
  char chunk[65536];
  DWORD waiting = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
    DWORD got = 0;
    DWORD wanted = waiting < sizeof chunk ? waiting : DWORD{sizeof chunk};
    if (!ReadFile(pipe, chunk, wanted, &got, nullptr) || got == 0) {
      return true;
    }
    if (!appendBounded(text, chunk, got, bound)) return false;
  }
  return true;
}

// The size of the file behind `file`, a handle the run's stream shares.
std::uint64_t handleBytes(HANDLE file) {
  LARGE_INTEGER size{};
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

// How a run under watch ended.
struct RunWatch {
  bool ended = false;          // within the limit, by itself
  const char* over = nullptr;  // the stream that went past the bound
  std::uint64_t most = 0;      // the most bytes a captured file held
};

// Waits for `process` until it ends, the limit passes or a stream goes past
// `bound`. What it writes into `pipe` (when there is one) is taken
// meanwhile: a full pipe would stall the run until the limit. The files
// behind `out` and `err` (when open) are measured as they grow.
RunWatch watchRun(HANDLE process, HANDLE pipe, std::string& text, HANDLE out, HANDLE err,
                  std::uint64_t bound) {
  RunWatch watch;
  ULONGLONG deadline = GetTickCount64() + TEST_RUN_LIMIT_MS;
  DWORD slice = 1;
  for (;;) {
    // Measured once more after the end, for what was written last.
    if (pipe != nullptr && !takeWaiting(pipe, text, bound)) watch.over = "standard output";
    for (HANDLE file : {out, err}) {
      std::uint64_t size = handleBytes(file);
      watch.most = std::max(watch.most, size);
      if (size > bound && watch.over == nullptr) {
        watch.over = file == out ? "standard output" : "standard error";
      }
    }
    if (watch.over != nullptr || watch.ended || GetTickCount64() >= deadline) return watch;
    watch.ended = WaitForSingleObject(process, slice) == WAIT_OBJECT_0;
    slice = std::min<DWORD>(slice * 2, 8);
  }
}

// The rest of what the pipe holds once no one can write to it, to the bound.
bool takeRest(HANDLE pipe, std::string& text, std::uint64_t bound) {
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    if (!appendBounded(text, chunk, got, bound)) return false;
  }
  return true;
}

}  // namespace

std::wstring commandLineTail(const std::vector<std::string>& args) {
  std::string tail;
  for (const std::string& arg : args) {
    if (!tail.empty()) tail += ' ';
    appendQuoted(tail, arg);
  }
  return widen(tail);
}

RunResult runWide(const std::string& binary, const std::wstring& tail,
                  const std::filesystem::path& directory, const std::filesystem::path& stdinPath,
                  bool outputIsPipe, std::uint64_t bound) {
  TempDir captures;
  std::filesystem::path outPath(captures.path("stdout"));
  std::filesystem::path errPath(captures.path("stderr"));
  std::string quotedName;
  appendQuoted(quotedName, binary);
  std::wstring line = widen(quotedName);
  if (!tail.empty()) line += L" " + tail;

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (outputIsPipe) {
    if (!CreatePipe(&readEnd, &out, &inherit, 0)) ADD_FAILURE() << "CreatePipe failed";
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  } else {
    out = inheritableFile(outPath, true);
  }
  HANDLE err = inheritableFile(errPath, true);
  HANDLE in =
      stdinPath.empty() ? GetStdHandle(STD_INPUT_HANDLE) : inheritableFile(stdinPath, false);
  if (!stdinPath.empty() && in == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open " << stdinPath.string() << " for the run's input";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // Under wine on a loaded machine a start now and then fails for want of
  // the wine server's time; a few more tries tell that from a binary that
  // cannot run, whose error is then named.
  bool started = false;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 4 && !started; ++attempt) {
    if (attempt > 0) Sleep(100u << attempt);
    started = CreateProcessW(widen(binary).c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, directory.c_str(), &startup, &process);
    if (!started) startError = GetLastError();
  }
  // The child holds its own copies: the pipe ends when the child does. The
  // files' handles stay open here, to measure them while the run goes on.
  if (!stdinPath.empty()) CloseHandle(in);
  if (outputIsPipe) {
    CloseHandle(out);
    out = INVALID_HANDLE_VALUE;
  }
  RunResult result;
  result.captures = captures.root;
  if (!started) {
    if (readEnd != nullptr) CloseHandle(readEnd);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(err);
    ADD_FAILURE() << "could not run " << binary << ": Windows error " << startError;
    return result;
  }
  RunWatch watch = watchRun(process.hProcess, readEnd, result.out, out, err, bound);
  if (!watch.ended) {
    TerminateProcess(process.hProcess, TEST_RUN_ENDED_STATUS);
    WaitForSingleObject(process.hProcess, TEST_RUN_LIMIT_MS);
  }
  result.ended = !watch.ended || watch.over != nullptr;
  if (watch.over != nullptr) {
    ADD_FAILURE() << boundMessage(binary, watch.over, bound);
  } else if (!watch.ended) {
    ADD_FAILURE() << binary << " did not end within " << TEST_RUN_LIMIT_MS / 1000 << " s";
  }
  if (readEnd != nullptr) {
    if (watch.over == nullptr && !takeRest(readEnd, result.out, bound)) {
      result.ended = true;
      ADD_FAILURE() << boundMessage(binary, "standard output", bound);
    }
    CloseHandle(readEnd);
  }
  result.capturedBytes = std::max({watch.most, handleBytes(out), handleBytes(err)});
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  CloseHandle(err);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.status = static_cast<int>(status);
  if (!outputIsPipe) result.out = readText(outPath, bound);
  result.err = readText(errPath, bound);
  result.out = withLineFeeds(result.out);
  result.err = withLineFeeds(result.err);
  return result;
}

// Through the same start as the platform text runs: the UTF-8 arguments on
// a UTF-16 command line.
RunResult runBinary(const std::vector<std::string>& args, const std::string& directory,
                    bool outputIsPipe, const std::string& binary, std::uint64_t bound) {
  return runWide(binary, commandLineTail(args), std::filesystem::path(directory), {}, outputIsPipe,
                 bound);
}
#else
std::vector<const char*> commandVector(const std::string& binary,
                                       const std::vector<std::string>& args) {
  std::vector<const char*> argv;
#if defined(QORVEN_TEST_EMULATOR)
  // A cross-build's commands are started through their emulator: the host
  // may have no binfmt_misc entry that would do it.
  for (const char* word : {QORVEN_TEST_EMULATOR}) argv.push_back(word);
#endif
  argv.push_back(binary.c_str());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return argv;
}

namespace {

// How long a run of runBinary may take before it is ended and fails its
// case, so that a hung run fails one case only, within the case's limit.
constexpr int RUN_TIME_LIMIT_S = 60;
// The same for the runs a case starts and waits for itself.
constexpr int PROCESS_TIME_LIMIT_S = 20;

// What a started process was given to print on, for finishProcess to bound.
struct StartedRun {
  std::string binary;
  std::string stdoutPath;
  std::string stderrPath;
};

std::map<pid_t, StartedRun>& startedRuns() {
  static std::map<pid_t, StartedRun> runs;
  return runs;
}

// The bytes `path` holds on the disk: a device or a pipe holds none.
std::uint64_t regularBytes(const std::string& path) {
  struct stat status;
  if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

// The run and everything it started: it leads its own process group.
void endRun(pid_t child) {
  kill(-child, SIGKILL);
  kill(child, SIGKILL);
}

// How a run under watch ended.
struct RunWatch {
  int waitStatus = -1;
  bool ended = false;          // by itself, and its pipe closed, within the limit
  const char* over = nullptr;  // the stream that went past the bound
  std::uint64_t most = 0;      // the most bytes a captured file held
};

// Waits for `child` until it has ended and `pipeEnd` (when not -1) has
// closed, `seconds` have passed, or a stream went past `bound`: what comes
// through the pipe into `piped`, or what its two files hold. The run is
// killed with its process group unless it ended by itself, and reaped.
RunWatch watchRun(pid_t child, const StartedRun& run, int pipeEnd, std::string* piped,
                  std::uint64_t bound, int seconds) {
  RunWatch watch;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Short pauses first, for the many runs that end at once; then no more
  // than a millisecond, in which little can be written past the bound.
  auto pause = std::chrono::microseconds(50);
  bool exited = false;
  for (;;) {
    if (!exited) {
      pid_t got = waitpid(child, &watch.waitStatus, WNOHANG);
      if (got == child || (got < 0 && errno != EINTR)) exited = true;
    }
    for (const std::string* path : {&run.stdoutPath, &run.stderrPath}) {
      std::uint64_t size = regularBytes(*path);
      watch.most = std::max(watch.most, size);
      if (size > bound && watch.over == nullptr) {
        watch.over = path == &run.stdoutPath ? "standard output" : "standard error";
      }
    }
    if (watch.over != nullptr) break;
    if (exited && pipeEnd < 0) {
      watch.ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (pipeEnd < 0) {
      std::this_thread::sleep_for(pause);
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(1));
      continue;
    }
    pollfd ready{pipeEnd, POLLIN, 0};
    if (poll(&ready, 1, 1) <= 0) continue;
    char chunk[65536];
    ssize_t got = read(pipeEnd, chunk, sizeof chunk);
    if (got > 0 && !appendBounded(*piped, chunk, static_cast<std::size_t>(got), bound)) {
      watch.over = "standard output";
      break;
    }
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) pipeEnd = -1;
  }
  if (!watch.ended) {
    endRun(child);
    if (!exited) waitpid(child, &watch.waitStatus, 0);
  }
  return watch;
}

}  // namespace

pid_t startProcess(const std::vector<std::string>& args, const std::string& directory,
                   const std::string& stdoutPath, const std::string& stderrPath,
                   const std::function<void()>& setup, const std::string& binary,
                   const std::string& stdinPath) {
  std::vector<const char*> argv = commandVector(binary, args);
  pid_t child = fork();
  if (child == 0) {
    // A group of its own, so that a script ends with what it started; and
    // an end with the test, so that nothing runs on when the test is killed.
    setpgid(0, 0);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (!stdinPath.empty()) {
      int in = open(stdinPath.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(127);
    }
    int out = open(stdoutPath.c_str(), O_WRONLY);
    int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(directory.c_str()) != 0) {
      _exit(127);
    }
    if (setup) setup();
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  if (child > 0) {
    // Either side may make the group first; the command must not start
    // before it stands, nor be killed outside it.
    setpgid(child, child);
    startedRuns()[child] = {binary, stdoutPath, stderrPath};
  }
  return child;
}

int finishProcess(pid_t child, std::uint64_t bound) {
  StartedRun run;
  auto known = startedRuns().find(child);
  if (known != startedRuns().end()) {
    run = known->second;
    startedRuns().erase(known);
  }
  RunWatch watch = watchRun(child, run, -1, nullptr, bound, PROCESS_TIME_LIMIT_S);
  if (watch.over != nullptr) ADD_FAILURE() << boundMessage(run.binary, watch.over, bound);
  return watch.ended ? watch.waitStatus : -1;
}

int shellStatus(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

Scratch::Scratch() { mkdir(work.c_str(), 0700); }

RunResult runBinary(const std::vector<std::string>& args, const std::string& directory,
                    bool outputIsPipe, const std::string& binary, std::uint64_t bound) {
  TempDir captures;
  std::string outPath = captures.path("stdout");
  std::string errPath = captures.path("stderr");

  int pipeEnds[2] = {-1, -1};
  if (outputIsPipe && pipe(pipeEnds) != 0) ADD_FAILURE() << "pipe failed";
  writeFile(outPath, "");
  // A pipe takes the place of the output file once that is opened.
  std::function<void()> setup;
  if (outputIsPipe) {
    setup = [&pipeEnds] {
      if (dup2(pipeEnds[1], 1) < 0) _exit(127);
    };
  }
  pid_t child = startProcess(args, directory, outPath, errPath, setup, binary);
  if (outputIsPipe) close(pipeEnds[1]);
  RunResult result;
  result.captures = captures.root;
  if (child < 0) {
    if (outputIsPipe) close(pipeEnds[0]);
    ADD_FAILURE() << "could not run " << binary;
    return result;
  }
  StartedRun run = startedRuns()[child];
  startedRuns().erase(child);
  RunWatch watch = watchRun(child, run, outputIsPipe ? pipeEnds[0] : -1, &result.out, bound,
                            RUN_TIME_LIMIT_S);
  if (outputIsPipe) close(pipeEnds[0]);
  result.capturedBytes = watch.most;
  if (watch.over != nullptr) {
    ADD_FAILURE() << boundMessage(binary, watch.over, bound);
  } else if (!watch.ended) {
    ADD_FAILURE() << binary << " did not end within " << RUN_TIME_LIMIT_S << " s";
  }
  result.ended = !watch.ended;
  if (watch.waitStatus == -1) {
    ADD_FAILURE() << "could not run " << binary;
    return result;
  }
  result.status = shellStatus(watch.waitStatus);
  if (!outputIsPipe) result.out = readText(outPath, bound);
  result.err = readText(errPath, bound);
  return result;
}

#endif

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
        field.assign(static_cast<std::size_t>(value), 0);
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
