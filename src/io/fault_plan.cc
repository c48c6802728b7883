// The fault plan as a file system of its own: each call does what the plan
// says, and what it lets through goes on to the file system below it.
#include "io/fault_plan.h"

#include <cerrno>

namespace qorven {

namespace {

// The count is raised before it is compared, so 999 writes are answered with 0 and the thousandth
// fails.
constexpr int ZERO_WRITES_BEFORE_LOOP = 1000;

FaultPlanFiles& layerOf(void* state) { return *static_cast<FaultPlanFiles*>(state); }

// Whether the plan interrupts this call; every other call goes through, so a
// loop that retries on EINTR makes progress.
bool interrupted(FaultPlanFiles& layer) {
  if (!layer.plan.interruptEachCall) return false;
  // Read and write share this flag: it starts false, so the first call is interrupted, the second
  // goes through and the third is interrupted again.
  layer.interruptedLast = !layer.interruptedLast;
  if (layer.interruptedLast) errno = EINTR;
  return layer.interruptedLast;
}

int failWith(int error) {
  errno = error;
  return -1;
}

int openInput(void* state, const char* path) {
  const FileSystem& below = *layerOf(state).below;
  return below.openInput(below.state, path);
}

int openStandardInput(void* state) {
  const FileSystem& below = *layerOf(state).below;
  return below.openStandardInput(below.state);
}

int openOutput(void* state, Replacement& replacement, const char* path) {
  FaultPlanFiles& layer = layerOf(state);
  // Set before the call goes down, since making the temporary may consult it. It points into this
  // layer's plan, so the layer must outlive the replacement's use; of two stacked layers, the
  // lower sets it last.
  replacement.faults = &layer.plan.replacement;
  return layer.below->openOutput(layer.below->state, replacement, path);
}

long long read(void* state, int fd, std::uint8_t* buffer, std::size_t capacity) {
  FaultPlanFiles& layer = layerOf(state);
  const IoFaultPlan& plan = layer.plan;
  if (plan.readPiece != 0 && capacity > plan.readPiece) capacity = plan.readPiece;
  if (plan.readableBytes != UINT64_MAX) {
    // With readableBytes 10 and readPiece 4, reads ask for at most 4, 4 and 2 bytes, and the next
    // fails, even if the input ends there.
    std::uint64_t left = plan.readableBytes - layer.bytesRead;
    if (left == 0) return failWith(EIO);
    if (capacity > left) capacity = static_cast<std::size_t>(left);
  }
  if (interrupted(layer)) return -1;
  long long count = layer.below->read(layer.below->state, fd, buffer, capacity);
  if (count > 0) layer.bytesRead += static_cast<std::uint64_t>(count);
  return count;
}

long long write(void* state, int fd, const std::uint8_t* bytes, std::size_t count) {
  FaultPlanFiles& layer = layerOf(state);
  const IoFaultPlan& plan = layer.plan;
  if (interrupted(layer)) return -1;
  if (plan.writePiece != 0 && count > plan.writePiece) count = plan.writePiece;
  if (plan.writableBytes != UINT64_MAX) {
    // With writableBytes 10, a write of 16 is cut to 10, and the retry for the other 6 finds no
    // room. Cutting count to the room keeps this subtraction from wrapping.
    std::uint64_t room = plan.writableBytes - layer.bytesWritten;
    if (room == 0 && plan.fullDiskWritesZero) {
      return ++layer.zeroWrites < ZERO_WRITES_BEFORE_LOOP ? 0 : failWith(ELOOP);
    }
    if (room == 0) return failWith(ENOSPC);
    if (count > room) count = static_cast<std::size_t>(room);
  }
  long long written = layer.below->write(layer.below->state, fd, bytes, count);
  if (written > 0) layer.bytesWritten += static_cast<std::uint64_t>(written);
  return written;
}

int stepBack(void* state, int fd, std::uint64_t count) {
  FaultPlanFiles& layer = layerOf(state);
  // The first call counts as 1, so the default 0 matches none; a refused step leaves the position
  // below unmoved.
  if (++layer.stepBacks == layer.plan.failingStepBack) return failWith(ESPIPE);
  return layer.below->stepBack(layer.below->state, fd, count);
}

int sync(void* state, int fd) {
  FaultPlanFiles& layer = layerOf(state);
  return layer.plan.failSync ? failWith(EIO) : layer.below->sync(layer.below->state, fd);
}

int closeFile(void* state, int fd) {
  FaultPlanFiles& layer = layerOf(state);
  // The close below comes first, so the descriptor is given up even when the plan then reports
  // EIO; a real failure keeps its own errno.
  int status = layer.below->close(layer.below->state, fd);
  return status == 0 && layer.plan.failClose ? failWith(EIO) : status;
}

int commit(void* state, Replacement& replacement) {
  FaultPlanFiles& layer = layerOf(state);
  // An output written in place has an empty temporaryPath and no rename to refuse, so it is passed
  // on. Otherwise errno is set after the discard, which could change it.
  if (layer.plan.commitError != 0 && replacement.temporaryPath[0] != '\0') {
    layer.below->discard(layer.below->state, replacement);
    return failWith(layer.plan.commitError);
  }
  return layer.below->commit(layer.below->state, replacement);
}

void discard(void* state, Replacement& replacement) {
  const FileSystem& below = *layerOf(state).below;
  below.discard(below.state, replacement);
}

int identifyPath(void* state, const char* path, FileIdentity* identity) {
  FaultPlanFiles& layer = layerOf(state);
  int found = layer.below->identifyPath(layer.below->state, path, identity);
  // A missing path keeps its ENOENT, which the file layer turns into IO_MISSING.
  return found == 0 && layer.plan.failPathIdentity ? failWith(EIO) : found;
}

int identifyOpen(void* state, int fd, FileIdentity* identity) {
  const FileSystem& below = *layerOf(state).below;
  return below.identifyOpen(below.state, fd, identity);
}

}  // namespace

// The plan is copied, but the file system below is only pointed to. The table carries this
// object's address as its state, so a copied layer's calls would still act on the original.
FaultPlanFiles::FaultPlanFiles(const IoFaultPlan& faults, const FileSystem& under)
    : plan(faults), below(&under), files{this,        openInput, openStandardInput, openOutput,
                                         read,        write,     stepBack,          sync,
                                         closeFile,   commit,    discard,           identifyPath,
                                         identifyOpen} {}

}  // namespace qorven
