// Which replacement calls are in use: the table at the bottom, and the
// wrappers put over it.
#include "io/replacement_calls.h"

#include <cerrno>

namespace qorven {

namespace {

#ifdef _WIN32
// Nothing on Windows replaces an output through the table but memory files,
// which put their own calls at the bottom: every call fails as unknown.
int unavailable() {
  errno = ENOSYS;
  return -1;
}
int openExamined(void*, int, const char*, int) { return unavailable(); }
int createTemporary(void*, int, const char*, int, unsigned) { return unavailable(); }
int changeOwner(void*, int, unsigned, unsigned) { return unavailable(); }
int changeMode(void*, int, unsigned) { return unavailable(); }
long long listAttributes(void*, int, char*, std::size_t) { return unavailable(); }
long long readAttribute(void*, int, const char*, void*, std::size_t) { return unavailable(); }
int writeAttribute(void*, int, const char*, const void*, std::size_t) { return unavailable(); }
long long readProcLink(void*, const char*, char*, std::size_t) { return unavailable(); }
int lockFile(void*, int) { return unavailable(); }
int examineTarget(void*, int, const char*, struct stat*) { return unavailable(); }
int renameIn(void*, int, const char*, const char*) { return unavailable(); }

const ReplacementCalls UNAVAILABLE_CALLS = {
    nullptr,        openExamined,  createTemporary, changeOwner,  changeMode,
    listAttributes, readAttribute, writeAttribute,  readProcLink, lockFile,
    lockFile,       examineTarget, renameIn,        renameIn,     renameIn,
};
#endif

const ReplacementCalls* bottom = nullptr;  // nullptr: the system's
// The wrappers in use, from `top` down, each leading to the next through the
// `below` it was given; `lowest` is where the last of them leads, nullptr
// for the bottom (`top` itself while there is none).
const ReplacementCalls* top = nullptr;
const ReplacementCalls** lowest = &top;
const WrappedReplacementCalls* lastPut = nullptr;

}  // namespace

#ifdef _WIN32
const ReplacementCalls& systemReplacementCalls() { return UNAVAILABLE_CALLS; }
#endif

const ReplacementCalls& callsBelow(const ReplacementCalls* below) {
  if (below != nullptr) return *below;
  return bottom != nullptr ? *bottom : systemReplacementCalls();
}

const ReplacementCalls& replacementCalls() { return callsBelow(top); }

WrappedReplacementCalls::WrappedReplacementCalls(const ReplacementCalls& wrapper,
                                                 const ReplacementCalls** below)
    : calls(&wrapper), above(nullptr), earlier(lastPut) {
  for (const WrappedReplacementCalls* put = lastPut; put != nullptr; put = put->earlier) {
    if (put->calls == calls) return;
  }
  *below = nullptr;
  above = lowest;
  *above = calls;
  lowest = below;
  lastPut = this;
}

WrappedReplacementCalls::~WrappedReplacementCalls() {
  if (above == nullptr) return;
  *above = nullptr;
  lowest = above;
  lastPut = earlier;
}

ReplacementCallsAtTheBottom::ReplacementCallsAtTheBottom(const ReplacementCalls& calls)
    : previous(bottom) {
  bottom = &calls;
}

ReplacementCallsAtTheBottom::~ReplacementCallsAtTheBottom() { bottom = previous; }

}  // namespace qorven
