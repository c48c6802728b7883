#include "io/file_io.h"

#include <cerrno>
#include <cstring>

namespace qorven {

namespace {

// From this count on, bytes go to the file straight from the caller's memory,
// after what is buffered: copying them into the buffer first would cost more
// than the write saves. Below it they are gathered: records are small, and a
// list read from a pipe comes in pieces of a few KiB.
constexpr std::size_t DIRECT_WRITE_SIZE = 16 * 1024;
static_assert(DIRECT_WRITE_SIZE <= OUTPUT_BUFFER_SIZE);

int fail(OutputFile& out, int error) {
  if (!out.failed) {
    out.failed = true;
    out.savedErrno = error;
  }
  errno = out.savedErrno;
  return IO_FAILED;
}

// Loops over short writes: a pipe or a nearly full disk may take less than
// asked for without anything being wrong yet.
int writeDirect(OutputFile& out, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const FileSystem& files = currentFileSystem();
    long long written = files.write(files.state, out.fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(out, errno);
    }
    if (written == 0) return fail(out, ENOSPC);
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return IO_OK;
}

int failInput(InputFile& in, int error) {
  in.error = error;
  errno = error;
  return IO_FAILED;
}

// The path a failed open is reported under when it is not the output's (a
// temporary that could not be removed): kept past the OutputFile, since the
// message is printed once the writer has returned.
char leftBehindPath[REPLACEMENT_PATH_SIZE];

int flush(OutputFile& out) {
  if (out.failed) return fail(out, out.savedErrno);
  std::size_t count = out.buffered;
  out.buffered = 0;
  return writeDirect(out, out.buffer.get(), count);
}

// Opens the output with what `out.replacement` asks of its way.
int openOutputAs(OutputFile& out, const char* path) {
  out.path = path;
  out.failed = false;
  out.savedErrno = 0;
  out.buffered = 0;
  if (!out.buffer) {
    errno = ENOMEM;
    return IO_FAILED;
  }
  const FileSystem& files = currentFileSystem();
  out.fd = files.openOutput(files.state, out.replacement, path);
  if (out.fd >= 0) return IO_OK;
  if (out.replacement.leftBehind[0] != '\0') {
    int error = errno;
    std::memcpy(leftBehindPath, out.replacement.leftBehind, sizeof leftBehindPath);
    out.path = leftBehindPath;
    errno = error;
  }
  return IO_FAILED;
}

}  // namespace

int openOutput(OutputFile& out, const char* path) {
  out.replacement.temporaryOnly = false;
  return openOutputAs(out, path);
}

int openReplacingOutput(OutputFile& out, const char* path) {
  out.replacement.temporaryOnly = true;
  int status = openOutputAs(out, path);
  if (status != IO_OK && out.replacement.inPlaceRefused) return IO_IN_PLACE_REFUSED;
  return status;
}

int writeAll(OutputFile& out, const void* bytes, std::size_t count) {
  if (out.failed) return fail(out, out.savedErrno);
  const auto* source = static_cast<const std::uint8_t*>(bytes);
  if (count < DIRECT_WRITE_SIZE && count <= OUTPUT_BUFFER_SIZE - out.buffered) {
    std::memcpy(out.buffer.get() + out.buffered, source, count);
    out.buffered += count;
    return IO_OK;
  }
  if (flush(out) != IO_OK) return IO_FAILED;
  if (count >= DIRECT_WRITE_SIZE) return writeDirect(out, source, count);
  std::memcpy(out.buffer.get(), source, count);
  out.buffered = count;
  return IO_OK;
}

int stepBack(OutputFile& out, std::uint64_t count) {
  if (flush(out) != IO_OK) return IO_FAILED;
  if (count > static_cast<std::uint64_t>(INT64_MAX)) return fail(out, EINVAL);
  const FileSystem& files = currentFileSystem();
  if (files.stepBack(files.state, out.fd, count) != 0) return fail(out, errno);
  return IO_OK;
}

int closeOutput(OutputFile& out) {
  const FileSystem& files = currentFileSystem();
  int status = flush(out);
  int error = out.savedErrno;
  // The bytes must be on the disk before the name points at them, or a
  // power cut could leave a complete-looking name on a partial file.
  if (status == IO_OK && out.replacement.temporaryPath[0] != '\0' &&
      files.sync(files.state, out.fd) != 0) {
    status = IO_FAILED;
    error = errno;
  }
  if (files.close(files.state, out.fd) != 0 && status == IO_OK) {
    status = IO_FAILED;
    error = errno;
  }
  out.fd = -1;
  if (status == IO_OK) {
    int committed = files.commit(files.state, out.replacement);
    if (committed != 0) {
      status = committed == REPLACEMENT_CHANGED ? IO_OUTPUT_CHANGED : IO_RENAME_FAILED;
      error = errno;
    }
  }
  if (status != IO_OK) {
    files.discard(files.state, out.replacement);
    out.failed = true;
    out.savedErrno = error;
    errno = error;
  }
  return status;
}

void abandonOutput(OutputFile& out) {
  const FileSystem& files = currentFileSystem();
  if (out.fd >= 0) files.close(files.state, out.fd);
  out.fd = -1;
  files.discard(files.state, out.replacement);
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.file == b.file;
}

int identifyPath(const char* path, FileIdentity* identity) {
  const FileSystem& files = currentFileSystem();
  if (files.identifyPath(files.state, path, identity) == 0) return IO_OK;
  return errno == ENOENT ? IO_MISSING : IO_FAILED;
}

int identifyInput(const InputFile& in, FileIdentity* identity) {
  const FileSystem& files = currentFileSystem();
  return files.identifyOpen(files.state, in.fd, identity) == 0 ? IO_OK : IO_FAILED;
}

std::size_t readSizeFor(const InputFile& in, std::size_t largest, bool* regular) {
  FileIdentity identity;
  bool isRegular = identifyInput(in, &identity) == IO_OK && identity.kind == FILE_REGULAR;
  if (regular != nullptr) *regular = isRegular;
  if (isRegular && identity.size < largest) return static_cast<std::size_t>(identity.size) + 1;
  return largest;
}

int openInput(InputFile& in, const char* path) {
  const FileSystem& files = currentFileSystem();
  in.fd = files.openInput(files.state, path);
  return in.fd < 0 ? failInput(in, errno) : IO_OK;
}

int openInputOrStandardInput(InputFile& in, const char* path) {
  if (std::strcmp(path, "-") != 0) return openInput(in, path);
  const FileSystem& files = currentFileSystem();
  in.fd = files.openStandardInput(files.state);
  return in.fd < 0 ? failInput(in, errno) : IO_OK;
}

int readSome(InputFile& in, std::uint8_t* buffer, std::size_t capacity, std::size_t* got) {
  *got = 0;
  const FileSystem& files = currentFileSystem();
  for (;;) {
    long long count = files.read(files.state, in.fd, buffer, capacity);
    if (count < 0) {
      if (errno == EINTR) continue;
      return failInput(in, errno);
    }
    *got = static_cast<std::size_t>(count);
    return IO_OK;
  }
}

void closeInput(InputFile& in) {
  const FileSystem& files = currentFileSystem();
  if (in.fd >= 0) files.close(files.state, in.fd);
  in.fd = -1;
}

}  // namespace qorven
