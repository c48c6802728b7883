// The fault plan as a file system of its own: each call does what the plan
// says, and what it lets through goes on to the files under it.
#include "io/fault_plan.h"

#include <cerrno>

#include "io/file_system.h"

namespace qorven {

namespace {

IoFaultPlan plan;
std::uint64_t bytesWritten = 0;  // counted against plan.writableBytes
std::uint64_t bytesRead = 0;     // counted against plan.readableBytes
int stepBacks = 0;
int zeroWrites = 0;  // writes answered with 0 by plan.fullDiskWritesZero
constexpr int ZERO_WRITES_BEFORE_LOOP = 1000;
bool interruptedLast = false;

// Whether the plan interrupts this call; every other call goes through, so a
// loop that retries on EINTR makes progress.
bool interrupted() {
  if (!plan.interruptEachCall) return false;
  interruptedLast = !interruptedLast;
  if (interruptedLast) errno = EINTR;
  return interruptedLast;
}

int failWith(int error) {
  errno = error;
  return -1;
}

int openInput(const char* path) { return baseFileSystem().openInput(path); }

int openOutput(Replacement& replacement, const char* path) {
  return baseFileSystem().openOutput(replacement, path);
}

long long read(int fd, std::uint8_t* buffer, std::size_t capacity) {
  if (plan.readPiece != 0 && capacity > plan.readPiece) capacity = plan.readPiece;
  if (plan.readableBytes != UINT64_MAX) {
    std::uint64_t left = plan.readableBytes - bytesRead;
    if (left == 0) return failWith(EIO);
    if (capacity > left) capacity = static_cast<std::size_t>(left);
  }
  if (interrupted()) return -1;
  long long count = baseFileSystem().read(fd, buffer, capacity);
  if (count > 0) bytesRead += static_cast<std::uint64_t>(count);
  return count;
}

long long write(int fd, const std::uint8_t* bytes, std::size_t count) {
  if (interrupted()) return -1;
  if (plan.writePiece != 0 && count > plan.writePiece) count = plan.writePiece;
  if (plan.writableBytes != UINT64_MAX) {
    std::uint64_t room = plan.writableBytes - bytesWritten;
    if (room == 0 && plan.fullDiskWritesZero) {
      return ++zeroWrites < ZERO_WRITES_BEFORE_LOOP ? 0 : failWith(ELOOP);
    }
    if (room == 0) return failWith(ENOSPC);
    if (count > room) count = static_cast<std::size_t>(room);
  }
  long long written = baseFileSystem().write(fd, bytes, count);
  if (written > 0) bytesWritten += static_cast<std::uint64_t>(written);
  return written;
}

int stepBack(int fd, std::uint64_t count) {
  if (++stepBacks == plan.failingStepBack) return failWith(ESPIPE);
  return baseFileSystem().stepBack(fd, count);
}

int sync(int fd) { return plan.failSync ? failWith(EIO) : baseFileSystem().sync(fd); }

int close(int fd) {
  int status = baseFileSystem().close(fd);
  return status == 0 && plan.failClose ? failWith(EIO) : status;
}

int identifyPath(const char* path, FileIdentity* identity) {
  int found = baseFileSystem().identifyPath(path, identity);
  return found == 0 && plan.failPathIdentity ? failWith(EIO) : found;
}

int identifyOpen(int fd, FileIdentity* identity) {
  return baseFileSystem().identifyOpen(fd, identity);
}

const FileSystem FAULT_PLAN_FILE_SYSTEM = {
    openInput, openOutput, read, write, stepBack, sync, close, identifyPath, identifyOpen,
};

}  // namespace

void setIoFaultPlan(const IoFaultPlan& next) {
  plan = next;
  replacementFaults = next.replacement;
  bytesWritten = 0;
  bytesRead = 0;
  stepBacks = 0;
  zeroWrites = 0;
  interruptedLast = false;
  setFileSystemLayer(&FAULT_PLAN_FILE_SYSTEM);
}

}  // namespace qorven
