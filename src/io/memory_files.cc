#include "io/memory_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/replacement_calls.h"
#include "io/replacement_policy.h"

namespace qorven {

namespace {

constexpr char TEMPORARY_SUFFIX[] = ".qorven-memory";
constexpr char STANDARD_INPUT[] = "-";
// The longest chain of links followed, as the kernel's own limit.
constexpr int LINK_STEPS = 40;

MemoryFiles& setOf(void* state) { return *static_cast<MemoryFiles*>(state); }

int failWith(int error) {
  errno = error;
  return -1;
}

int indexOf(const MemoryFiles& set, const std::string& name) {
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    if (set.files[i].present && set.files[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

MemoryFile& fileOf(void* state, int fd) { return setOf(state).files[static_cast<std::size_t>(fd)]; }

// The entry that `name` leads to through its links, or -1; `*dangling` when
// the last link names nothing, `*last` then that name.
int follow(const MemoryFiles& set, const std::string& name, bool* dangling, std::string* last) {
  *dangling = false;
  *last = name;
  for (int step = 0; step < LINK_STEPS; ++step) {
    int fd = indexOf(set, *last);
    if (fd < 0) {
      *dangling = step > 0;
      return failWith(ENOENT);
    }
    const MemoryFile& file = set.files[static_cast<std::size_t>(fd)];
    if (file.kind != MEMORY_LINK) return fd;
    *last = file.linkTarget;
  }
  errno = ELOOP;
  return -1;
}

int resolve(const MemoryFiles& set, const char* path) {
  bool dangling = false;
  std::string last;
  return follow(set, path, &dangling, &last);
}

// A new entry, in the room of a removed one where there is one, so that a
// run after run keeps the set's size and its buffers' capacity.
int addFile(MemoryFiles& set, const std::string& name) {
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    MemoryFile& file = set.files[i];
    if (file.present) continue;
    std::vector<std::uint8_t> kept;
    kept.swap(file.bytes);
    kept.clear();
    file = MemoryFile(name);
    file.bytes.swap(kept);
    return static_cast<int>(i);
  }
  set.files.emplace_back(name);
  return static_cast<int>(set.files.size() - 1);
}

void removeFile(MemoryFiles& set, int fd) {
  MemoryFile& file = set.files[static_cast<std::size_t>(fd)];
  file.present = false;
  file.bytes.clear();
}

FileIdentity identityOf(const MemoryFiles& set, int fd) {
  const MemoryFile& file = set.files[static_cast<std::size_t>(fd)];
  FileKind kind = file.kind == MEMORY_DEVICE ? FILE_CHARACTER_DEVICE : FILE_REGULAR;
  return FileIdentity{0, static_cast<std::uint64_t>(fd) + 1, kind, file.bytes.size()};
}

int openInput(void* state, const char* path) {
  int fd = resolve(setOf(state), path);
  if (fd >= 0) fileOf(state, fd).position = 0;
  return fd;
}

int openStandardInput(void* state) {
  int fd = indexOf(setOf(state), STANDARD_INPUT);
  if (fd < 0) return failWith(EBADF);
  fileOf(state, fd).position = 0;
  return fd;
}

// What the output's path names, as the decision asks it; `*target` the
// entry the bytes would replace (-1 for none), `*name` the name a dangling
// link or a new output is made under. -1 with errno where the path cannot
// be written at all.
int examine(const MemoryFiles& set, const char* path, OutputFacts* facts, int* target,
            std::string* name) {
  bool dangling = false;
  *target = follow(set, path, &dangling, name);
  if (*target < 0 && errno == ELOOP) return -1;
  facts->throughLink = dangling || (*target >= 0 && *name != path);
  if (*target < 0) {
    facts->entry = dangling ? OUTPUT_DANGLING_LINK : OUTPUT_MISSING;
    return 0;
  }
  const MemoryFile& file = set.files[static_cast<std::size_t>(*target)];
  if (file.readOnly) return failWith(EACCES);
  facts->entry = file.kind == MEMORY_DEVICE ? OUTPUT_NOT_REGULAR : OUTPUT_REGULAR;
  facts->severalLinks = file.links > 1;
  return 0;
}

std::string temporaryNameFor(const std::string& name) {
  std::size_t slash = name.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string temporary = name.substr(0, start);
  temporary += '.';
  temporary += name.substr(start);
  temporary += TEMPORARY_SUFFIX;
  return temporary;
}

// The replacement's own calls (io/replacement_calls.h), on the set: the
// temporary made beside the output, the commit's look at the output's entry
// (whether it is there; the status is not filled in), and the renames. The
// attributes a temporary takes over are none in memory, and given at once;
// nothing else is called.
int createTemporary(void* state, int, const char* name, int, unsigned) {
  MemoryFiles& set = setOf(state);
  if (indexOf(set, name) >= 0) return failWith(EEXIST);
  return addFile(set, name);
}

int changeMode(void*, int, unsigned) { return 0; }

int examineTarget(void* state, int, const char* name, struct stat*) {
  return indexOf(setOf(state), name) >= 0 ? 0 : failWith(ENOENT);
}

// A rename over the target leaves the target's entry with its name and
// gives it the temporary's bytes; to a free name, the temporary is renamed.
int renameIn(void* state, int, const char* from, const char* to) {
  MemoryFiles& set = setOf(state);
  int temporary = indexOf(set, from);
  if (temporary < 0) return failWith(ENOENT);
  int target = indexOf(set, to);
  if (target < 0) {
    set.files[static_cast<std::size_t>(temporary)].name = to;
    return 0;
  }
  set.files[static_cast<std::size_t>(target)].bytes.swap(
      set.files[static_cast<std::size_t>(temporary)].bytes);
  removeFile(set, temporary);
  return 0;
}

// To a free name only: the rename that refuses to replace, and the link to
// the name with the temporary's name removed, which is one step in memory.
int renameNoReplace(void* state, int directory, const char* from, const char* to) {
  return indexOf(setOf(state), to) >= 0 ? failWith(EEXIST) : renameIn(state, directory, from, to);
}

int notInMemory() { return failWith(ENOSYS); }
int openExamined(void*, int, const char*, int) { return notInMemory(); }
int changeOwner(void*, int, unsigned, unsigned) { return notInMemory(); }
long long listAttributes(void*, int, char*, std::size_t) { return notInMemory(); }
long long readAttribute(void*, int, const char*, void*, std::size_t) { return notInMemory(); }
int writeAttribute(void*, int, const char*, const void*, std::size_t) { return notInMemory(); }
long long readProcLink(void*, const char*, char*, std::size_t) { return notInMemory(); }
int lockFile(void*, int) { return notInMemory(); }

ReplacementCalls callsOf(MemoryFiles& set) {
  return ReplacementCalls{&set,         openExamined,    createTemporary, changeOwner,
                          changeMode,   listAttributes,  readAttribute,   writeAttribute,
                          readProcLink, lockFile,        lockFile,        examineTarget,
                          renameIn,     renameNoReplace, renameNoReplace};
}

// Whether `target` is the entry with the identity `file`, and that entry
// its file's only link: a link made meanwhile would keep the old bytes
// under the other name.
bool sameOnlyEntry(const MemoryFiles& set, int target, std::uint64_t file) {
  return target >= 0 && identityOf(set, target).file == file &&
         set.files[static_cast<std::size_t>(target)].links == 1;
}

int openInPlace(MemoryFiles& set, Replacement& replacement, int target, const std::string& name) {
  int fd = target >= 0 ? target : addFile(set, name);
  MemoryFile& file = set.files[static_cast<std::size_t>(fd)];
  if (file.kind != MEMORY_DEVICE) file.bytes.clear();
  file.position = 0;
  replacement.inPlace = fd;
  return fd;
}

// The temporary for `name`, with what the replaced entry `target` (-1 for
// none) has; -1 when it cannot be made or given that, `*refused` then
// telling whether by permission.
int makeTemporary(MemoryFiles& set, Replacement& replacement, int target, const std::string& name,
                  bool* refused) {
  *refused = false;
  std::string temporary = temporaryNameFor(name);
  const ReplacementCalls& calls = replacementCalls();
  int fd = calls.createTemporary(calls.state, -1, temporary.c_str(), 0, 0600);
  if (fd < 0) {
    *refused = errno == EACCES || errno == EPERM || errno == EROFS;
    return -1;
  }
  // As on the disk, the attributes are given once the temporary is made:
  // any of them refused fails the run, whatever the reason; only an owner
  // the run may not give a new file (another user's) is refused by
  // permission, which lets the file be written in place. The temporary
  // then goes.
  if (target >= 0) {
    int error = 0;
    if (calls.changeMode(calls.state, fd, 0) != 0) {
      error = errno;
    } else if (set.files[static_cast<std::size_t>(target)].othersFile) {
      *refused = true;
      error = EPERM;
    }
    if (error != 0) {
      removeFile(set, fd);
      return failWith(error);
    }
  }
  std::snprintf(replacement.temporaryPath, sizeof replacement.temporaryPath, "%s",
                temporary.c_str());
  std::snprintf(replacement.targetPath, sizeof replacement.targetPath, "%s", name.c_str());
  replacement.replacesExisting = target >= 0;
  if (target >= 0) replacement.file = identityOf(set, target).file;
  return fd;
}

int openOutput(void* state, Replacement& replacement, const char* path) {
  MemoryFiles& set = setOf(state);
  startAnew(replacement);
  OutputFacts facts;
  int target = -1;
  std::string name;
  if (examine(set, path, &facts, &target, &name) != 0) return -1;
  OutputWay way = chooseOutputWay(facts);
  if (way == OUTPUT_BY_TEMPORARY) {
    bool refused = false;
    ReplacementCalls own = callsOf(set);
    ReplacementCallsAtTheBottom bottom(own);
    int fd = makeTemporary(set, replacement, target, name, &refused);
    if (fd >= 0) return fd;
    way = wayWithoutTemporary(facts, refused);
  }
  if (way == OUTPUT_REFUSED || refusesInPlace(replacement)) return -1;
  return openInPlace(set, replacement, target, name);
}

long long readBytes(void* state, int fd, std::uint8_t* buffer, std::size_t capacity) {
  MemoryFile& file = fileOf(state, fd);
  std::size_t count = std::min(capacity, file.bytes.size() - file.position);
  if (count == 0) return 0;
  std::memcpy(buffer, file.bytes.data() + file.position, count);
  file.position += count;
  return static_cast<long long>(count);
}

long long writeBytes(void* state, int fd, const std::uint8_t* bytes, std::size_t count) {
  MemoryFile& file = fileOf(state, fd);
  if (count == 0) return 0;
  if (file.bytes.size() - file.position < count) file.bytes.resize(file.position + count);
  std::memcpy(file.bytes.data() + file.position, bytes, count);
  file.position += count;
  return static_cast<long long>(count);
}

int stepBack(void* state, int fd, std::uint64_t count) {
  MemoryFile& file = fileOf(state, fd);
  if (count > file.position) return failWith(EINVAL);
  file.position -= static_cast<std::size_t>(count);
  return 0;
}

int nothingToDo(void*, int) { return 0; }

// The temporary takes the target's place: the target's entry, when there
// is one, keeps its name and takes the temporary's bytes, as a rename over
// it leaves the name; else the temporary is renamed. A replaced entry that
// is gone or another file by now is left alone, and so is one that was
// given another link meanwhile, whose other name would keep the old bytes;
// and where there was no output, whatever entry took its name meanwhile.
int commit(void* state, Replacement& replacement) {
  MemoryFiles& set = setOf(state);
  int status = 0;
  if (replacement.temporaryPath[0] == '\0') {
    bool named = replacement.inPlace >= 0 &&
                 set.files[static_cast<std::size_t>(replacement.inPlace)].present;
    startAnew(replacement);
    return named ? 0 : REPLACEMENT_CHANGED;
  }
  ReplacementCalls own = callsOf(set);
  ReplacementCallsAtTheBottom bottom(own);
  const ReplacementCalls& calls = replacementCalls();
  const char* temporaryName = replacement.temporaryPath;
  const char* targetName = replacement.targetPath;
  int temporary = indexOf(set, temporaryName);
  struct stat entry;
  if (temporary < 0) {
    status = failWith(ENOENT);
  } else if (!replacement.replacesExisting) {
    // As on the disk, where there is no rename that refuses to replace, a
    // link to the name.
    int renamed = calls.renameNoReplace(calls.state, -1, temporaryName, targetName);
    if (renamed != 0 && noReplaceUnsupported(errno)) {
      renamed = calls.link(calls.state, -1, temporaryName, targetName);
    }
    if (renamed != 0) status = errno == EEXIST ? REPLACEMENT_CHANGED : -1;
  } else if (calls.examineTarget(calls.state, -1, targetName, &entry) != 0 ||
             !sameOnlyEntry(set, indexOf(set, targetName), replacement.file)) {
    status = REPLACEMENT_CHANGED;
  } else if (calls.rename(calls.state, -1, temporaryName, targetName) != 0) {
    status = -1;
  }
  if (status != 0 && indexOf(set, temporaryName) >= 0) removeFile(set, indexOf(set, temporaryName));
  startAnew(replacement);
  if (status == REPLACEMENT_CHANGED) errno = 0;
  return status;
}

void discard(void* state, Replacement& replacement) {
  MemoryFiles& set = setOf(state);
  if (replacement.temporaryPath[0] != '\0') {
    int temporary = indexOf(set, replacement.temporaryPath);
    if (temporary >= 0) removeFile(set, temporary);
  }
  startAnew(replacement);
}

int identifyPath(void* state, const char* path, FileIdentity* identity) {
  int fd = resolve(setOf(state), path);
  if (fd < 0) return -1;
  *identity = identityOf(setOf(state), fd);
  return 0;
}

int identifyOpen(void* state, int fd, FileIdentity* identity) {
  *identity = identityOf(setOf(state), fd);
  return 0;
}

FileSystem inUse;

}  // namespace

MemoryFile* findMemoryFile(MemoryFiles& files, const std::string& name) {
  int fd = indexOf(files, name);
  return fd < 0 ? nullptr : &files.files[static_cast<std::size_t>(fd)];
}

FileSystem memoryFileSystem(MemoryFiles& files) {
  return FileSystem{&files,     openInput,    openStandardInput, openOutput,  readBytes,
                    writeBytes, stepBack,     nothingToDo,       nothingToDo, commit,
                    discard,    identifyPath, identifyOpen};
}

void setMemoryFiles(MemoryFiles* files) {
  if (files == nullptr) {
    useFileSystem(nullptr);
    return;
  }
  inUse = memoryFileSystem(*files);
  useFileSystem(&inUse);
}

}  // namespace qorven
