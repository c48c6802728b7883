/*
 * Buffers output in front of write(2) and reads input in pieces, with a fault plan that can make
 * either fail on demand. Bytes gather in the OutputFile's own buffer and reach the descriptor when
 * it fills, before a step back and at close. The first output error sticks: later writes,
 * reservations and step backs fail, and closeOutput reports it. The plan and its counters are
 * shared by every file here, so its byte limits apply to their sum.
 */
#include "xdc/file_io.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qorven {

namespace {

IoFaultPlan faultPlan;
std::uint64_t bytesWritten = 0;  // counted against faultPlan.writableBytes
std::uint64_t bytesRead = 0;     // counted against faultPlan.readableBytes
int stepBacks = 0;

// Keeps the first error and puts it back in errno, so a later failure can't hide the cause.
int fail(OutputFile& out, int error) {
  if (!out.failed) {
    out.failed = true;
    out.savedErrno = error;
  }
  errno = out.savedErrno;
  return IO_FAILED;
}

// One write(2) as the fault plan lets it happen.
ssize_t writeOnce(int fd, const std::uint8_t* bytes, std::size_t count) {
  if (faultPlan.writableBytes != UINT64_MAX) {
    // This can't wrap: counts are clipped to the room left and a new plan zeroes the counter. With
    // 100 writable bytes and 90 written, a request for 30 writes at most 10; once those are out,
    // the next call gets ENOSPC.
    std::uint64_t room = faultPlan.writableBytes - bytesWritten;
    if (room == 0) {
      errno = ENOSPC;
      return -1;
    }
    if (count > room) count = static_cast<std::size_t>(room);
  }
  ssize_t written = ::write(fd, bytes, count);
  if (written > 0) bytesWritten += static_cast<std::uint64_t>(written);
  return written;
}

// Loops over short writes: a pipe or a nearly full disk may take less than
// asked for without anything being wrong yet.
int writeDirect(OutputFile& out, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = writeOnce(out.fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(out, errno);
    }
    // A write that takes nothing without an error would otherwise loop forever.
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
  return writeDirect(out, out.buffer, count);
}

}  // namespace

void setIoFaultPlan(const IoFaultPlan& plan) {
  faultPlan = plan;
  bytesWritten = 0;
  bytesRead = 0;
  stepBacks = 0;
}

int openOutput(OutputFile& out, const char* path) {
  out.failed = false;
  out.savedErrno = 0;
  out.buffered = 0;
  out.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return out.fd < 0 ? IO_FAILED : IO_OK;
}

int writeAll(OutputFile& out, const void* bytes, std::size_t count) {
  if (out.failed) return fail(out, out.savedErrno);
  const auto* source = static_cast<const std::uint8_t*>(bytes);
  // Subtracting from the buffer size, instead of adding to count, keeps a huge count from
  // overflowing.
  if (count <= OUTPUT_BUFFER_SIZE - out.buffered) {
    std::memcpy(out.buffer + out.buffered, source, count);
    out.buffered += count;
    return IO_OK;
  }
  // The buffered bytes must go out first, or a large block written directly would overtake them.
  if (flush(out) != IO_OK) return IO_FAILED;
  if (count >= OUTPUT_BUFFER_SIZE) return writeDirect(out, source, count);
  std::memcpy(out.buffer, source, count);
  out.buffered = count;
  return IO_OK;
}

// Gives room to build up to count bytes in place, which commitOutput then adds. The count must not
// exceed OUTPUT_BUFFER_SIZE, and no other write may come between the two calls.
std::uint8_t* reserveOutput(OutputFile& out, std::size_t count) {
  if (out.failed) return nullptr;
  if (count > OUTPUT_BUFFER_SIZE - out.buffered && flush(out) != IO_OK) return nullptr;
  return out.buffer + out.buffered;
}

void commitOutput(OutputFile& out, std::size_t used) { out.buffered += used; }

int stepBack(OutputFile& out, std::uint64_t count) {
  // The file offset lags behind by what is buffered, so the seek is right only after a flush.
  if (flush(out) != IO_OK) return IO_FAILED;
  ++stepBacks;
  // Counted from 1 since the plan was set: a value of 2 fails the second step back.
  if (stepBacks == faultPlan.failingStepBack) return fail(out, ESPIPE);
  if (count > static_cast<std::uint64_t>(INT64_MAX)) return fail(out, EINVAL);
  off_t offset = -static_cast<off_t>(count);
  if (::lseek(out.fd, offset, SEEK_CUR) < 0) return fail(out, errno);
  return IO_OK;
}

int closeOutput(OutputFile& out) {
  int status = flush(out);
  int error = out.savedErrno;
  // The descriptor is closed even after a failed flush, whose error then wins over one from close.
  if (::close(out.fd) != 0 && status == IO_OK) {
    status = IO_FAILED;
    error = errno;
  }
  if (status == IO_OK && faultPlan.failClose) {
    status = IO_FAILED;
    error = EIO;
  }
  out.fd = -1;
  if (status != IO_OK) {
    out.failed = true;
    out.savedErrno = error;
    errno = error;
  }
  return status;
}

void abandonOutput(OutputFile& out) {
  if (out.fd >= 0) ::close(out.fd);
  out.fd = -1;
}

int openInput(InputFile& in, const char* path) {
  in.fd = ::open(path, O_RDONLY | O_CLOEXEC);
  return in.fd < 0 ? IO_FAILED : IO_OK;
}

// Makes one successful read, which may give less than capacity; IO_OK with zero bytes means the
// end of the input.
int readSome(InputFile& in, std::uint8_t* buffer, std::size_t capacity, std::size_t* got) {
  *got = 0;
  if (faultPlan.readPiece != 0 && capacity > faultPlan.readPiece) capacity = faultPlan.readPiece;
  if (faultPlan.readableBytes != UINT64_MAX) {
    std::uint64_t left = faultPlan.readableBytes - bytesRead;
    if (left == 0) {
      errno = EIO;
      return IO_FAILED;
    }
    if (capacity > left) capacity = static_cast<std::size_t>(left);
  }
  for (;;) {
    ssize_t count = ::read(in.fd, buffer, capacity);
    if (count < 0) {
      if (errno == EINTR) continue;
      return IO_FAILED;
    }
    *got = static_cast<std::size_t>(count);
    bytesRead += static_cast<std::uint64_t>(count);
    return IO_OK;
  }
}

void closeInput(InputFile& in) {
  if (in.fd >= 0) ::close(in.fd);
  in.fd = -1;
}

}  // namespace qorven
