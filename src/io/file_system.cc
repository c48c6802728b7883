// The system's own files, through the platform's calls, and which files
// the file layer works on.
#include "io/file_system.h"

namespace qorven {

namespace {

int openInput(void*, const char* path) { return platformOpenRead(path); }

int openStandardInput(void*) { return platformOpenStandardInput(); }

int openOutput(void*, Replacement& replacement, const char* path) {
  return openReplacement(replacement, path);
}

long long readBytes(void*, int fd, std::uint8_t* buffer, std::size_t capacity) {
  return platformRead(fd, buffer, capacity);
}

long long writeBytes(void*, int fd, const std::uint8_t* bytes, std::size_t count) {
  return platformWrite(fd, bytes, count);
}

int stepBack(void*, int fd, std::uint64_t count) { return platformSeekBack(fd, count); }

int sync(void*, int fd) { return platformFlushToDisk(fd); }

int closeFile(void*, int fd) { return platformClose(fd); }

int commit(void*, Replacement& replacement) { return commitReplacement(replacement); }

void discard(void*, Replacement& replacement) { discardReplacement(replacement); }

int identifyPath(void*, const char* path, FileIdentity* identity) {
  return platformIdentifyPath(path, identity);
}

int identifyOpen(void*, int fd, FileIdentity* identity) {
  return platformIdentifyFile(fd, identity);
}

// The entries follow the field order of FileSystem. sync and closeFile have the same type, so
// swapping them would still compile. The state is null because these calls ignore it.
const FileSystem SYSTEM_FILE_SYSTEM = {
    nullptr,   openInput, openStandardInput, openOutput,   readBytes,    writeBytes, stepBack, sync,
    closeFile, commit,    discard,           identifyPath, identifyOpen,
};

// Never null: it starts at the system's table, and useFileSystem turns a null into that table, so
// currentFileSystem needs no check.
const FileSystem* current = &SYSTEM_FILE_SYSTEM;

}  // namespace

const FileSystem& systemFileSystem() { return SYSTEM_FILE_SYSTEM; }

// The file layer asks for this anew in each operation and does not keep it with an open file. A
// switch between open and close would hand the descriptor to a table that did not issue it.
const FileSystem& currentFileSystem() { return *current; }

void useFileSystem(const FileSystem* fileSystem) {
  current = fileSystem != nullptr ? fileSystem : &SYSTEM_FILE_SYSTEM;
}

}  // namespace qorven
