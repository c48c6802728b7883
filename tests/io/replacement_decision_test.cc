// The replacement's decisions, every kind of entry the output's path can
// name crossed with every point where a replacement can fail, run on
// memory files: the way taken (a temporary, in place, or refused), what
// closing the output reports, and what the entry holds afterwards. Each
// row is written by hand from what io/replacement.h promises for the disk,
// so that the memory files, which tests and the fuzz targets stand on,
// keep those promises too.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "io/fault_plan.h"
#include "io/file_io.h"
#include "io/file_system.h"
#include "io/memory_files.h"
#include "io/replacement_policy.h"
#include "test_support.h"

namespace qorven {
namespace {

const std::string OUTPUT = "out";
// Where the links lead: in another directory, so that a temporary made
// beside the link rather than beside its target shows.
const std::string TARGET = "elsewhere/target";
const std::string OLD_BYTES = "old bytes";
// Longer than the old bytes, so that a device, never emptied, shows them
// all overwritten; and longer than ROOM, so that a full disk cuts them.
const std::string NEW_BYTES = "the new output, complete";
const std::string OTHER_BYTES = "another file put at the name";
constexpr std::uint64_t ROOM = 5;
constexpr char TEMPORARY_MARK[] = ".qorven-memory";

enum Kind {
  NOTHING,
  REGULAR,
  LINK,           // OUTPUT a link to the regular file TARGET
  DANGLING_LINK,  // OUTPUT a link to TARGET, which is missing
  SEVERAL_LINKS,
  DEVICE,
  OTHERS_FILE,
  READ_ONLY,
};
const char* const KIND_NAMES[] = {"nothing",        "regular file",  "link",
                                  "dangling link",  "several links", "device",
                                  "another's file", "read-only"};

enum Failure {
  NO_FAILURE,
  TEMPORARY_EIO,     // the temporary cannot be made
  TEMPORARY_EACCES,  // nor by permission: the directory takes no new file
  ATTRIBUTES,        // the temporary cannot be given the old file's attributes (EPERM)
  DISK_FULL,         // during the write
  FLUSH,             // the flush to disk before the rename
  CLOSE,
  RENAME,
  REPLACED,  // another file renamed over the entry, or to a new output's name, just
             // before the commit
  LINKED,    // a hard link made to the entry just before the commit
};
const char* const FAILURE_NAMES[] = {"no failure",
                                     "temporary EIO",
                                     "temporary EACCES",
                                     "attributes",
                                     "disk full",
                                     "flush",
                                     "close",
                                     "rename",
                                     "replaced before commit",
                                     "linked before commit"};

enum Way { BY_TEMPORARY, IN_PLACE, REFUSED };

// What the entry the bytes are for holds afterwards.
enum After {
  OLD,    // as before the run: the old bytes, or still nothing
  NEW,    // the new bytes in full
  PART,   // what fitted on the full disk, written in place
  OTHER,  // the file put there before the commit
};

struct Row {
  Kind kind;
  Failure failure;
  Way way;
  int status;  // of closeOutput, or of openOutput where it refused
  int error;   // errno with a status other than IO_OK
  After after;
};

// clang-format off
const Row ROWS[] = {
    // A new output: made by a temporary, renamed to the name at the end.
    {NOTHING, NO_FAILURE, BY_TEMPORARY, IO_OK, 0, NEW},
    {NOTHING, TEMPORARY_EIO, REFUSED, IO_FAILED, EIO, OLD},
    // The plain open could not make the file in that directory either.
    {NOTHING, TEMPORARY_EACCES, REFUSED, IO_FAILED, EACCES, OLD},
    // A new file takes no attributes over.
    {NOTHING, ATTRIBUTES, BY_TEMPORARY, IO_OK, 0, NEW},
    {NOTHING, DISK_FULL, BY_TEMPORARY, IO_FAILED, ENOSPC, OLD},
    {NOTHING, FLUSH, BY_TEMPORARY, IO_FAILED, EIO, OLD},
    {NOTHING, CLOSE, BY_TEMPORARY, IO_FAILED, EIO, OLD},
    {NOTHING, RENAME, BY_TEMPORARY, IO_RENAME_FAILED, EXDEV, OLD},
    // A file appears at its name before the commit: it is someone else's,
    // left as it is, and the run fails as for a replaced output.
    {NOTHING, REPLACED, BY_TEMPORARY, IO_OUTPUT_CHANGED, 0, OTHER},
    {NOTHING, LINKED, BY_TEMPORARY, IO_OK, 0, NEW},

    // A regular file: replaced, and byte for byte as it was after any failure.
    {REGULAR, NO_FAILURE, BY_TEMPORARY, IO_OK, 0, NEW},
    {REGULAR, TEMPORARY_EIO, REFUSED, IO_FAILED, EIO, OLD},
    {REGULAR, TEMPORARY_EACCES, IN_PLACE, IO_OK, 0, NEW},
    {REGULAR, ATTRIBUTES, REFUSED, IO_FAILED, EPERM, OLD},
    {REGULAR, DISK_FULL, BY_TEMPORARY, IO_FAILED, ENOSPC, OLD},
    {REGULAR, FLUSH, BY_TEMPORARY, IO_FAILED, EIO, OLD},
    {REGULAR, CLOSE, BY_TEMPORARY, IO_FAILED, EIO, OLD},
    {REGULAR, RENAME, BY_TEMPORARY, IO_RENAME_FAILED, EXDEV, OLD},
    {REGULAR, REPLACED, BY_TEMPORARY, IO_OUTPUT_CHANGED, 0, OTHER},
    // The new name would keep the old bytes.
    {REGULAR, LINKED, BY_TEMPORARY, IO_OUTPUT_CHANGED, 0, OLD},

    // A link to a regular file: its target is replaced, in its own directory.
    {LINK, NO_FAILURE, BY_TEMPORARY, IO_OK, 0, NEW},
    {LINK, TEMPORARY_EIO, REFUSED, IO_FAILED, EIO, OLD},
    {LINK, TEMPORARY_EACCES, IN_PLACE, IO_OK, 0, NEW},
    {LINK, ATTRIBUTES, REFUSED, IO_FAILED, EPERM, OLD},
    {LINK, DISK_FULL, BY_TEMPORARY, IO_FAILED, ENOSPC, OLD},
    {LINK, FLUSH, BY_TEMPORARY, IO_FAILED, EIO, OLD},
    {LINK, CLOSE, BY_TEMPORARY, IO_FAILED, EIO, OLD},
    {LINK, RENAME, BY_TEMPORARY, IO_RENAME_FAILED, EXDEV, OLD},
    {LINK, REPLACED, BY_TEMPORARY, IO_OUTPUT_CHANGED, 0, OTHER},
    {LINK, LINKED, BY_TEMPORARY, IO_OUTPUT_CHANGED, 0, OLD},

    // A dangling link: its target is created by the plain open. Nothing is
    // made beside it, so nothing about a temporary can fail, and there is
    // no flush before a rename nor a rename.
    {DANGLING_LINK, NO_FAILURE, IN_PLACE, IO_OK, 0, NEW},
    {DANGLING_LINK, TEMPORARY_EIO, IN_PLACE, IO_OK, 0, NEW},
    {DANGLING_LINK, TEMPORARY_EACCES, IN_PLACE, IO_OK, 0, NEW},
    {DANGLING_LINK, ATTRIBUTES, IN_PLACE, IO_OK, 0, NEW},
    {DANGLING_LINK, DISK_FULL, IN_PLACE, IO_FAILED, ENOSPC, PART},
    {DANGLING_LINK, FLUSH, IN_PLACE, IO_OK, 0, NEW},
    {DANGLING_LINK, CLOSE, IN_PLACE, IO_FAILED, EIO, NEW},
    {DANGLING_LINK, RENAME, IN_PLACE, IO_OK, 0, NEW},
    {DANGLING_LINK, REPLACED, IN_PLACE, IO_OK, 0, NEW},
    {DANGLING_LINK, LINKED, IN_PLACE, IO_OK, 0, NEW},

    // Every name of a file with several links must see the new bytes.
    {SEVERAL_LINKS, NO_FAILURE, IN_PLACE, IO_OK, 0, NEW},
    {SEVERAL_LINKS, TEMPORARY_EIO, IN_PLACE, IO_OK, 0, NEW},
    {SEVERAL_LINKS, TEMPORARY_EACCES, IN_PLACE, IO_OK, 0, NEW},
    {SEVERAL_LINKS, ATTRIBUTES, IN_PLACE, IO_OK, 0, NEW},
    {SEVERAL_LINKS, DISK_FULL, IN_PLACE, IO_FAILED, ENOSPC, PART},
    {SEVERAL_LINKS, FLUSH, IN_PLACE, IO_OK, 0, NEW},
    {SEVERAL_LINKS, CLOSE, IN_PLACE, IO_FAILED, EIO, NEW},
    {SEVERAL_LINKS, RENAME, IN_PLACE, IO_OK, 0, NEW},
    {SEVERAL_LINKS, REPLACED, IN_PLACE, IO_OK, 0, NEW},
    {SEVERAL_LINKS, LINKED, IN_PLACE, IO_OK, 0, NEW},

    // A device keeps its identity and is written, never emptied.
    {DEVICE, NO_FAILURE, IN_PLACE, IO_OK, 0, NEW},
    {DEVICE, TEMPORARY_EIO, IN_PLACE, IO_OK, 0, NEW},
    {DEVICE, TEMPORARY_EACCES, IN_PLACE, IO_OK, 0, NEW},
    {DEVICE, ATTRIBUTES, IN_PLACE, IO_OK, 0, NEW},
    {DEVICE, DISK_FULL, IN_PLACE, IO_FAILED, ENOSPC, PART},
    {DEVICE, FLUSH, IN_PLACE, IO_OK, 0, NEW},
    {DEVICE, CLOSE, IN_PLACE, IO_FAILED, EIO, NEW},
    {DEVICE, RENAME, IN_PLACE, IO_OK, 0, NEW},
    {DEVICE, REPLACED, IN_PLACE, IO_OK, 0, NEW},
    {DEVICE, LINKED, IN_PLACE, IO_OK, 0, NEW},

    // Another user's file, writable: the temporary cannot be given its
    // owner, so it is written in place; a temporary that cannot be made at
    // all, or given the other attributes, still fails the run.
    {OTHERS_FILE, NO_FAILURE, IN_PLACE, IO_OK, 0, NEW},
    {OTHERS_FILE, TEMPORARY_EIO, REFUSED, IO_FAILED, EIO, OLD},
    {OTHERS_FILE, TEMPORARY_EACCES, IN_PLACE, IO_OK, 0, NEW},
    {OTHERS_FILE, ATTRIBUTES, REFUSED, IO_FAILED, EPERM, OLD},
    {OTHERS_FILE, DISK_FULL, IN_PLACE, IO_FAILED, ENOSPC, PART},
    {OTHERS_FILE, FLUSH, IN_PLACE, IO_OK, 0, NEW},
    {OTHERS_FILE, CLOSE, IN_PLACE, IO_FAILED, EIO, NEW},
    {OTHERS_FILE, RENAME, IN_PLACE, IO_OK, 0, NEW},
    {OTHERS_FILE, REPLACED, IN_PLACE, IO_OK, 0, NEW},
    {OTHERS_FILE, LINKED, IN_PLACE, IO_OK, 0, NEW},

    // Refused as opening it for writing is, and left as it was.
    {READ_ONLY, NO_FAILURE, REFUSED, IO_FAILED, EACCES, OLD},
    {READ_ONLY, TEMPORARY_EIO, REFUSED, IO_FAILED, EACCES, OLD},
    {READ_ONLY, TEMPORARY_EACCES, REFUSED, IO_FAILED, EACCES, OLD},
    {READ_ONLY, ATTRIBUTES, REFUSED, IO_FAILED, EACCES, OLD},
    {READ_ONLY, DISK_FULL, REFUSED, IO_FAILED, EACCES, OLD},
    {READ_ONLY, FLUSH, REFUSED, IO_FAILED, EACCES, OLD},
    {READ_ONLY, CLOSE, REFUSED, IO_FAILED, EACCES, OLD},
    {READ_ONLY, RENAME, REFUSED, IO_FAILED, EACCES, OLD},
    {READ_ONLY, REPLACED, REFUSED, IO_FAILED, EACCES, OLD},
    {READ_ONLY, LINKED, REFUSED, IO_FAILED, EACCES, OLD},
};
// clang-format on

bool throughLink(Kind kind) { return kind == LINK || kind == DANGLING_LINK; }

// The entry the bytes are for: a link's target, else the output itself.
const std::string& dataName(Kind kind) { return throughLink(kind) ? TARGET : OUTPUT; }

// What the output's path names before the run.
void lay(MemoryFiles& files, Kind kind) {
  if (kind == NOTHING) return;
  if (throughLink(kind)) {
    MemoryFile link(OUTPUT);
    link.kind = MEMORY_LINK;
    link.linkTarget = TARGET;
    files.files.push_back(link);
    if (kind == DANGLING_LINK) return;
  }
  MemoryFile file(dataName(kind), test::toBytes(OLD_BYTES));
  file.kind = kind == DEVICE ? MEMORY_DEVICE : MEMORY_REGULAR;
  file.links = kind == SEVERAL_LINKS ? 2 : 1;
  file.othersFile = kind == OTHERS_FILE;
  file.readOnly = kind == READ_ONLY;
  files.files.push_back(file);
}

bool absentBefore(Kind kind) { return kind == NOTHING || kind == DANGLING_LINK; }

std::string asText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The bytes `after` stands for; a device is written over, never emptied.
std::string expectedText(Kind kind, After after) {
  std::string bytes;
  switch (after) {
    case OLD:
      bytes = OLD_BYTES;
      break;
    case NEW:
      bytes = NEW_BYTES;
      break;
    case PART:
      bytes = NEW_BYTES.substr(0, ROOM);
      if (kind == DEVICE) bytes += OLD_BYTES.substr(ROOM);
      break;
    case OTHER:
      bytes = OTHER_BYTES;
      break;
  }
  return bytes;
}

// What the commit hook does to the entry `name` of `files`.
struct CommitHook {
  MemoryFiles* files;
  std::string name;
  Failure failure;
};

void atCommit(void* context) {
  auto& hook = *static_cast<CommitHook*>(context);
  MemoryFile* entry = findMemoryFile(*hook.files, hook.name);
  if (hook.failure == LINKED) {
    if (entry != nullptr) entry->links = 2;
    return;
  }
  // The other file renamed over the name: the file there before has none left.
  if (entry != nullptr) entry->present = false;
  hook.files->files.emplace_back(hook.name, test::toBytes(OTHER_BYTES));
}

IoFaultPlan planFor(Failure failure, CommitHook* hook) {
  IoFaultPlan plan;
  switch (failure) {
    case NO_FAILURE:
      break;
    case TEMPORARY_EIO:
      plan.replacement.temporaryError = EIO;
      break;
    case TEMPORARY_EACCES:
      plan.replacement.temporaryError = EACCES;
      break;
    case ATTRIBUTES:
      plan.replacement.prepareError = EPERM;
      break;
    case DISK_FULL:
      plan.writableBytes = ROOM;
      break;
    case FLUSH:
      plan.failSync = true;
      break;
    case CLOSE:
      plan.failClose = true;
      break;
    case RENAME:
      plan.commitError = EXDEV;
      break;
    case REPLACED:
    case LINKED:
      plan.replacement.beforeCommit = atCommit;
      plan.replacement.commitContext = hook;
      break;
  }
  return plan;
}

std::string temporaryFor(const std::string& name) {
  std::size_t start = name.rfind('/') + 1;  // 0 where there is no '/'
  return name.substr(0, start) + "." + name.substr(start) + TEMPORARY_MARK;
}

TEST(ReplacementDecision, EachEntryAtEachFailurePoint) {
  for (const Row& row : ROWS) {
    SCOPED_TRACE(testing::Message() << KIND_NAMES[row.kind] << ", " << FAILURE_NAMES[row.failure]);
    MemoryFiles files;
    lay(files, row.kind);
    FileSystem memory = memoryFileSystem(files);
    ScopedFileSystem useMemory(memory);
    CommitHook hook{&files, dataName(row.kind), row.failure};
    ScopedIoFaultPlan faults(planFor(row.failure, &hook));

    OutputFile out;
    errno = 0;
    int status = openOutput(out, OUTPUT.c_str());
    int error = errno;
    Way way = status != IO_OK                            ? REFUSED
              : out.replacement.temporaryPath[0] != '\0' ? BY_TEMPORARY
                                                         : IN_PLACE;
    EXPECT_EQ(way, row.way);
    if (status == IO_OK) {
      if (way == BY_TEMPORARY) {
        // Beside the file it replaces, through any link.
        EXPECT_EQ(out.replacement.temporaryPath, temporaryFor(dataName(row.kind)));
        EXPECT_NE(findMemoryFile(files, out.replacement.temporaryPath), nullptr);
      }
      EXPECT_EQ(writeAll(out, NEW_BYTES.data(), NEW_BYTES.size()), IO_OK);
      errno = 0;
      status = closeOutput(out);
      error = errno;
    }
    EXPECT_EQ(status, row.status);
    if (status != IO_OK) {
      EXPECT_EQ(error, row.error);
    }

    const MemoryFile* data = findMemoryFile(files, dataName(row.kind));
    if (row.after == OLD && absentBefore(row.kind)) {
      EXPECT_EQ(data, nullptr);
    } else {
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(asText(data->bytes), expectedText(row.kind, row.after));
    }
    // Whatever the table says: a failed run by temporary leaves the file
    // there before it byte for byte, unless another took its name.
    if (way == BY_TEMPORARY && status != IO_OK && row.failure != REPLACED) {
      if (absentBefore(row.kind)) {
        EXPECT_EQ(data, nullptr);
      } else if (data != nullptr) {
        EXPECT_EQ(asText(data->bytes), OLD_BYTES);
      }
    }
    if (throughLink(row.kind)) {
      const MemoryFile* link = findMemoryFile(files, OUTPUT);
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(link->kind, MEMORY_LINK);
      EXPECT_EQ(link->linkTarget, TARGET);
    }
    if (data != nullptr && row.kind == DEVICE) {
      EXPECT_EQ(data->kind, MEMORY_DEVICE);
    }
    for (const MemoryFile& file : files.files) {
      if (file.present) {
        EXPECT_EQ(file.name.find(TEMPORARY_MARK), std::string::npos) << file.name;
      }
    }
  }
}

// The decision itself, from the facts each platform learns: the rows of
// POSIX, whose replacement and memory files the table above holds to it,
// and of Windows, whose replacement gives it WINDOWS_WAYS and which keeps
// three ways of its own: a link written through in place, a file marked
// read-only refused before anything is made, and an output written in place
// when no temporary can be made.
OutputFacts factsOf(const PlatformWays& platform, OutputEntry entry) {
  OutputFacts facts;
  facts.platform = platform;
  facts.entry = entry;
  return facts;
}

OutputFacts linked(OutputFacts facts, bool entryFound = true) {
  facts.throughLink = true;
  facts.entryFound = entryFound;
  return facts;
}

OutputFacts withSeveralLinks(OutputFacts facts) {
  facts.severalLinks = true;
  return facts;
}

OutputFacts markedReadOnly(OutputFacts facts) {
  facts.readOnly = true;
  return facts;
}

OutputFacts inAppendOnlyDirectory(OutputFacts facts) {
  facts.appendOnlyDirectory = true;
  return facts;
}

OutputFacts mounted(OutputFacts facts) {
  facts.mountPoint = true;
  return facts;
}

struct WayRow {
  const char* label;
  OutputFacts facts;
  OutputWay way;
};

TEST(ReplacementDecision, WayForEachPlatformsFacts) {
  const PlatformWays& posix = POSIX_WAYS;
  const PlatformWays& windows = WINDOWS_WAYS;
  const WayRow rows[] = {
      {"POSIX, nothing", factsOf(posix, OUTPUT_MISSING), OUTPUT_BY_TEMPORARY},
      {"POSIX, nothing in an append-only directory",
       inAppendOnlyDirectory(factsOf(posix, OUTPUT_MISSING)), OUTPUT_IN_PLACE},
      {"POSIX, a regular file", factsOf(posix, OUTPUT_REGULAR), OUTPUT_BY_TEMPORARY},
      // The open for writing judges a read-only file there, before the decision.
      {"POSIX, a regular file marked read-only", markedReadOnly(factsOf(posix, OUTPUT_REGULAR)),
       OUTPUT_BY_TEMPORARY},
      {"POSIX, a link to a file found", linked(factsOf(posix, OUTPUT_REGULAR)),
       OUTPUT_BY_TEMPORARY},
      {"POSIX, a link to a file not found", linked(factsOf(posix, OUTPUT_REGULAR), false),
       OUTPUT_IN_PLACE},
      {"POSIX, a dangling link", linked(factsOf(posix, OUTPUT_DANGLING_LINK)), OUTPUT_IN_PLACE},
      {"POSIX, several links", withSeveralLinks(factsOf(posix, OUTPUT_REGULAR)),
       OUTPUT_IN_PLACE},
      {"POSIX, in an append-only directory",
       inAppendOnlyDirectory(factsOf(posix, OUTPUT_REGULAR)), OUTPUT_IN_PLACE},
      {"POSIX, a mount point", mounted(factsOf(posix, OUTPUT_REGULAR)), OUTPUT_IN_PLACE},
      {"POSIX, a device", factsOf(posix, OUTPUT_NOT_REGULAR), OUTPUT_IN_PLACE},

      {"Windows, nothing", factsOf(windows, OUTPUT_MISSING), OUTPUT_BY_TEMPORARY},
      {"Windows, a regular file", factsOf(windows, OUTPUT_REGULAR), OUTPUT_BY_TEMPORARY},
      {"Windows, a link", linked(factsOf(windows, OUTPUT_REGULAR)), OUTPUT_IN_PLACE},
      {"Windows, several links", withSeveralLinks(factsOf(windows, OUTPUT_REGULAR)),
       OUTPUT_IN_PLACE},
      {"Windows, a device, a directory, a pipe", factsOf(windows, OUTPUT_NOT_REGULAR),
       OUTPUT_IN_PLACE},
      {"Windows, read-only", markedReadOnly(factsOf(windows, OUTPUT_REGULAR)), OUTPUT_REFUSED},
      // Refused before any of the ways that keep an entry as it is.
      {"Windows, a read-only link", markedReadOnly(linked(factsOf(windows, OUTPUT_REGULAR))),
       OUTPUT_REFUSED},
      {"Windows, read-only with several links",
       markedReadOnly(withSeveralLinks(factsOf(windows, OUTPUT_REGULAR))), OUTPUT_REFUSED},
      {"Windows, read-only and marked a device",
       markedReadOnly(factsOf(windows, OUTPUT_NOT_REGULAR)), OUTPUT_REFUSED},
  };
  for (const WayRow& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(chooseOutputWay(row.facts), row.way);
  }
}

struct WithoutTemporaryRow {
  const char* label;
  OutputFacts facts;
  bool refusedByPermission;
  OutputWay way;
};

// Once the temporary could not be made: POSIX writes in place only a file
// that exists, when refused by permission; Windows always.
TEST(ReplacementDecision, WayWithoutTheTemporaryForEachPlatformsFacts) {
  const PlatformWays& posix = POSIX_WAYS;
  const PlatformWays& windows = WINDOWS_WAYS;
  const WithoutTemporaryRow rows[] = {
      {"POSIX, a regular file, by permission", factsOf(posix, OUTPUT_REGULAR), true,
       OUTPUT_IN_PLACE},
      {"POSIX, a regular file, another failure", factsOf(posix, OUTPUT_REGULAR), false,
       OUTPUT_REFUSED},
      {"POSIX, nothing, by permission", factsOf(posix, OUTPUT_MISSING), true, OUTPUT_REFUSED},
      {"POSIX, nothing, another failure", factsOf(posix, OUTPUT_MISSING), false, OUTPUT_REFUSED},
      {"Windows, a regular file, by permission", factsOf(windows, OUTPUT_REGULAR), true,
       OUTPUT_IN_PLACE},
      {"Windows, a regular file, another failure", factsOf(windows, OUTPUT_REGULAR), false,
       OUTPUT_IN_PLACE},
      {"Windows, nothing, by permission", factsOf(windows, OUTPUT_MISSING), true,
       OUTPUT_IN_PLACE},
      {"Windows, nothing, another failure", factsOf(windows, OUTPUT_MISSING), false,
       OUTPUT_IN_PLACE},
  };
  for (const WithoutTemporaryRow& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(wayWithoutTemporary(row.facts, row.refusedByPermission), row.way);
  }
}

// An output that is read while it is written (xdclint --fix writes a list
// from itself) may take only a temporary: every way in place is refused
// before anything is emptied, and the entry stays as it was; the other
// ways are those of the table.
TEST(ReplacementDecision, ATemporaryOnlyRefusesEveryWayInPlace) {
  for (const Row& row : ROWS) {
    SCOPED_TRACE(testing::Message() << KIND_NAMES[row.kind] << ", " << FAILURE_NAMES[row.failure]);
    MemoryFiles files;
    lay(files, row.kind);
    FileSystem memory = memoryFileSystem(files);
    ScopedFileSystem useMemory(memory);
    CommitHook hook{&files, dataName(row.kind), row.failure};
    ScopedIoFaultPlan faults(planFor(row.failure, &hook));

    OutputFile out;
    int status = openReplacingOutput(out, OUTPUT.c_str());
    if (row.way == IN_PLACE) {
      EXPECT_EQ(status, IO_IN_PLACE_REFUSED);
      const MemoryFile* data = findMemoryFile(files, dataName(row.kind));
      if (absentBefore(row.kind)) {
        EXPECT_EQ(data, nullptr);
      } else {
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(asText(data->bytes), OLD_BYTES);
      }
    } else if (row.way == REFUSED) {
      EXPECT_EQ(status, IO_FAILED);
    } else {
      ASSERT_EQ(status, IO_OK);
      EXPECT_NE(out.replacement.temporaryPath[0], '\0');
      abandonOutput(out);
    }
    // The next plain open of the same file takes the way in place again.
    if (row.way == IN_PLACE && row.failure == NO_FAILURE) {
      ASSERT_EQ(openOutput(out, OUTPUT.c_str()), IO_OK);
      EXPECT_EQ(out.replacement.temporaryPath[0], '\0');
      abandonOutput(out);
    }
  }
}

// A file written in place must still have a name once written: when
// another was renamed over its only one, or it was removed, the bytes are
// nowhere to be found, and the run says so.
TEST(ReplacementDecision, InPlaceFileWithoutANameByTheCommitIsAChangedOutput) {
  for (bool renamedOver : {false, true}) {
    SCOPED_TRACE(renamedOver ? "another renamed over it" : "removed");
    MemoryFiles files;
    lay(files, SEVERAL_LINKS);
    FileSystem memory = memoryFileSystem(files);
    ScopedFileSystem useMemory(memory);
    OutputFile out;
    ASSERT_EQ(openOutput(out, OUTPUT.c_str()), IO_OK);
    ASSERT_EQ(out.replacement.temporaryPath[0], '\0');
    ASSERT_EQ(writeAll(out, NEW_BYTES.data(), NEW_BYTES.size()), IO_OK);
    findMemoryFile(files, OUTPUT)->present = false;
    if (renamedOver) files.files.emplace_back(OUTPUT, test::toBytes(OTHER_BYTES));
    EXPECT_EQ(closeOutput(out), IO_OUTPUT_CHANGED);
    const MemoryFile* entry = findMemoryFile(files, OUTPUT);
    if (renamedOver) {
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->bytes, test::toBytes(OTHER_BYTES));
    } else {
      EXPECT_EQ(entry, nullptr);
    }
  }
}

// A removed temporary keeps its room in the set, for the next run's, but
// is no entry: nothing finds it by its name, and an output made at its name
// is the one found. Run after run, succeeding or failing, the set keeps
// its size.
TEST(ReplacementDecision, RemovedTemporariesAreUnseenAndTheirRoomReused) {
  MemoryFiles files;
  lay(files, REGULAR);
  FileSystem memory = memoryFileSystem(files);
  ScopedFileSystem useMemory(memory);
  const std::string temporary = temporaryFor(OUTPUT);
  std::size_t size = 0;
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    bool fails = run % 2 == 0;
    IoFaultPlan plan;
    if (fails) plan.writableBytes = ROOM;
    ScopedIoFaultPlan faults(plan);
    OutputFile out;
    ASSERT_EQ(openOutput(out, OUTPUT.c_str()), IO_OK);
    ASSERT_EQ(out.replacement.temporaryPath, temporary);
    const MemoryFile* made = findMemoryFile(files, temporary);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->bytes.empty());  // nothing of an earlier run's bytes
    std::string bytes = NEW_BYTES + std::to_string(run);
    ASSERT_EQ(writeAll(out, bytes.data(), bytes.size()), IO_OK);
    EXPECT_EQ(closeOutput(out), fails ? IO_FAILED : IO_OK);
    EXPECT_EQ(findMemoryFile(files, temporary), nullptr);
    bool roomKept = false;
    for (const MemoryFile& file : files.files) roomKept |= !file.present && file.name == temporary;
    EXPECT_TRUE(roomKept);
    if (run == 0) size = files.files.size();
    EXPECT_EQ(files.files.size(), size);
    std::string expected = run == 0 ? OLD_BYTES : NEW_BYTES + std::to_string(fails ? run - 1 : run);
    ASSERT_NE(findMemoryFile(files, OUTPUT), nullptr);
    EXPECT_EQ(findMemoryFile(files, OUTPUT)->bytes, test::toBytes(expected));
  }
  // A file of the temporary's name made by a neighbour is found, not the
  // removed room that had the name.
  files.files.emplace_back(temporary, test::toBytes(OTHER_BYTES));
  const MemoryFile* neighbour = findMemoryFile(files, temporary);
  ASSERT_NE(neighbour, nullptr);
  EXPECT_TRUE(neighbour->present);
  EXPECT_EQ(neighbour->bytes, test::toBytes(OTHER_BYTES));
}

// A new output takes only a free name, as on the disk: by the rename that
// refuses to replace or, where the file system has none, by a link; a file
// put at the name just before the commit stays, and the run says so.
TEST(ReplacementDecision, ANewOutputTakesOnlyAFreeNameEitherWay) {
  for (bool withoutNoReplace : {false, true}) {
    for (bool newcomer : {false, true}) {
      SCOPED_TRACE(withoutNoReplace ? "by a link" : "by a rename that does not replace");
      SCOPED_TRACE(newcomer ? "another file put at the name" : "the name free");
      MemoryFiles files;
      FileSystem memory = memoryFileSystem(files);
      ScopedFileSystem useMemory(memory);
      IoFaultPlan plan;
      plan.replacement.withoutNoReplace = withoutNoReplace;
      if (newcomer) {
        plan.replacement.beforeCommit = [](void* context) {
          static_cast<MemoryFiles*>(context)->files.emplace_back(OUTPUT,
                                                                 test::toBytes(OTHER_BYTES));
        };
        plan.replacement.commitContext = &files;
      }
      ScopedIoFaultPlan faults(plan);
      OutputFile out;
      ASSERT_EQ(openOutput(out, OUTPUT.c_str()), IO_OK);
      ASSERT_EQ(writeAll(out, NEW_BYTES.data(), NEW_BYTES.size()), IO_OK);
      EXPECT_EQ(closeOutput(out), newcomer ? IO_OUTPUT_CHANGED : IO_OK);
      const MemoryFile* entry = findMemoryFile(files, OUTPUT);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(asText(entry->bytes), newcomer ? OTHER_BYTES : NEW_BYTES);
      EXPECT_EQ(findMemoryFile(files, temporaryFor(OUTPUT)), nullptr);
    }
  }
}

}  // namespace
}  // namespace qorven
