#include "io/file_io.h"

#include <cerrno>
#include <cstring>

namespace qorven {

// The replacement's test seam (io/replacement.h), which the fault plan sets.
ReplacementFaults replacementFaults;

namespace {

// From this count on, bytes go to the file straight from the caller's memory,
// after what is buffered: copying them into the buffer first would cost more
// than the write saves. Below it they are gathered: records are small, and a
// list read from a pipe comes in pieces of a few KiB.
constexpr std::size_t DIRECT_WRITE_SIZE = 16 * 1024;
static_assert(DIRECT_WRITE_SIZE <= OUTPUT_BUFFER_SIZE);

const FileSystem* base = &SYSTEM_FILE_SYSTEM;
const FileSystem* layer = nullptr;

// Where every call goes: the layer over the files, if one is laid, or the
// files themselves.
const FileSystem& files() { return layer != nullptr ? *layer : *base; }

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
    long long written = files().write(out.fd, bytes, count);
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

int flush(OutputFile& out) {
  if (out.failed) return fail(out, out.savedErrno);
  std::size_t count = out.buffered;
  out.buffered = 0;
  return writeDirect(out, out.buffer.get(), count);
}

}  // namespace

void setFileSystem(const FileSystem* fileSystem) {
  base = fileSystem != nullptr ? fileSystem : &SYSTEM_FILE_SYSTEM;
}

void setFileSystemLayer(const FileSystem* fileSystem) { layer = fileSystem; }

const FileSystem& baseFileSystem() { return *base; }

int openOutput(OutputFile& out, const char* path) {
  out.path = path;
  out.failed = false;
  out.savedErrno = 0;
  out.buffered = 0;
  if (!out.buffer) {
    errno = ENOMEM;
    return IO_FAILED;
  }
  out.fd = files().openOutput(out.replacement, path);
  return out.fd < 0 ? IO_FAILED : IO_OK;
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
  if (files().stepBack(out.fd, count) != 0) return fail(out, errno);
  return IO_OK;
}

int closeOutput(OutputFile& out) {
  int status = flush(out);
  int error = out.savedErrno;
  // The bytes must be on the disk before the name points at them, or a
  // power cut could leave a complete-looking name on a partial file.
  if (status == IO_OK && out.replacement.temporaryPath[0] != '\0' && files().sync(out.fd) != 0) {
    status = IO_FAILED;
    error = errno;
  }
  if (files().close(out.fd) != 0 && status == IO_OK) {
    status = IO_FAILED;
    error = errno;
  }
  out.fd = -1;
  if (status == IO_OK) {
    int committed = commitReplacement(out.replacement);
    if (committed != 0) {
      status = committed == REPLACEMENT_CHANGED ? IO_OUTPUT_CHANGED : IO_RENAME_FAILED;
      error = errno;
    }
  }
  if (status != IO_OK) {
    discardReplacement(out.replacement);
    out.failed = true;
    out.savedErrno = error;
    errno = error;
  }
  return status;
}

void abandonOutput(OutputFile& out) {
  if (out.fd >= 0) files().close(out.fd);
  out.fd = -1;
  discardReplacement(out.replacement);
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.file == b.file;
}

int identifyPath(const char* path, FileIdentity* identity) {
  int found = files().identifyPath(path, identity);
  if (found == 1) return IO_MISSING;
  return found == 0 ? IO_OK : IO_FAILED;
}

int identifyInput(const InputFile& in, FileIdentity* identity) {
  return files().identifyOpen(in.fd, identity) == 0 ? IO_OK : IO_FAILED;
}

std::size_t readSizeFor(const InputFile& in, std::size_t largest, bool* regular) {
  FileIdentity identity;
  bool isRegular = identifyInput(in, &identity) == IO_OK && identity.kind == FILE_REGULAR;
  if (regular != nullptr) *regular = isRegular;
  if (isRegular && identity.size < largest) return static_cast<std::size_t>(identity.size) + 1;
  return largest;
}

int openInput(InputFile& in, const char* path) {
  in.fd = files().openInput(path);
  return in.fd < 0 ? IO_FAILED : IO_OK;
}

int openInputOrStandardInput(InputFile& in, const char* path) {
  if (std::strcmp(path, "-") != 0) return openInput(in, path);
  in.fd = platformOpenStandardInput();
  return in.fd < 0 ? IO_FAILED : IO_OK;
}

int readSome(InputFile& in, std::uint8_t* buffer, std::size_t capacity, std::size_t* got) {
  *got = 0;
  for (;;) {
    long long count = files().read(in.fd, buffer, capacity);
    if (count < 0) {
      if (errno == EINTR) continue;
      return IO_FAILED;
    }
    *got = static_cast<std::size_t>(count);
    return IO_OK;
  }
}

void closeInput(InputFile& in) {
  if (in.fd >= 0) files().close(in.fd);
  in.fd = -1;
}

}  // namespace qorven
