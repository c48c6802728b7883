#include "io/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
  const ReplacementFaults& faults = faultsOf(replacement);
  *refused = false;
  if (faults.temporaryError != 0) {
    *refused = faults.temporaryError == EACCES || faults.temporaryError == EPERM ||
               faults.temporaryError == EROFS;
    return failWith(faults.temporaryError);
  }
  // As on the disk, the attributes are given once the temporary is made:
  // any of them refused fails the run, whatever the reason; only an owner
  // the run may not give a new file (another user's) is refused by
  // permission, which lets the file be written in place.
  if (target >= 0 && faults.prepareError != 0) return failWith(faults.prepareError);
  if (target >= 0 && set.files[static_cast<std::size_t>(target)].othersFile) {
    *refused = true;
    return failWith(EPERM);
  }
  std::string temporary = temporaryNameFor(name);
  if (faults.beforeTemporary != nullptr) faults.beforeTemporary(temporary.c_str());
  if (indexOf(set, temporary) >= 0) return failWith(EEXIST);
  int fd = addFile(set, temporary);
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
  const ReplacementFaults& faults = faultsOf(replacement);
  if (faults.beforeCommit != nullptr) faults.beforeCommit(faults.commitContext);
  int temporary = indexOf(set, replacement.temporaryPath);
  int target = indexOf(set, replacement.targetPath);
  if (temporary < 0) {
    status = failWith(ENOENT);
  } else if (replacement.replacesExisting
                 ? target < 0 || identityOf(set, target).file != replacement.file ||
                       set.files[static_cast<std::size_t>(target)].links != 1
                 : target >= 0) {
    status = REPLACEMENT_CHANGED;
    removeFile(set, temporary);
  } else if (target >= 0) {
    set.files[static_cast<std::size_t>(target)].bytes.swap(
        set.files[static_cast<std::size_t>(temporary)].bytes);
    removeFile(set, temporary);
  } else {
    set.files[static_cast<std::size_t>(temporary)].name = replacement.targetPath;
  }
  if (status == 0 && faults.afterRename != nullptr) faults.afterRename();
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
