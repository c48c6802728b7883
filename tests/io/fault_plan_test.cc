// The fault plan as a layer: over memory files, over another plan, and
// gone again with its scope, so that each test puts together just the
// files and the faults it needs.
#include "io/fault_plan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "io/file_io.h"
#include "io/memory_files.h"
#include "io/replacement_calls.h"

namespace qorven {
namespace {

// Writes `bytes` through the file layer to `name` and closes it; the status
// of the close.
int writeOut(const std::string& bytes, const char* name = "out") {
  OutputFile out;
  if (openOutput(out, name) != IO_OK) return -1;
  if (writeAll(out, bytes.data(), bytes.size()) != IO_OK) {
    abandonOutput(out);
    return IO_FAILED;
  }
  return closeOutput(out);
}

std::string bytesOf(MemoryFiles& files, const char* name) {
  MemoryFile* file = findMemoryFile(files, name);
  return file == nullptr ? "<none>" : std::string(file->bytes.begin(), file->bytes.end());
}

// Two plans stacked over memory each do their part: the lower one cuts
// every write to 3 bytes, the upper one fills the disk after 5, and
// counts what the lower one let through.
TEST(FaultPlan, LayersStackOverAnyFileSystem) {
  MemoryFiles files;
  FileSystem memory = memoryFileSystem(files);
  IoFaultPlan pieces;
  pieces.writePiece = 3;
  FaultPlanFiles lower(pieces, memory);
  IoFaultPlan full;
  full.writableBytes = 5;
  FaultPlanFiles upper(full, lower.files);
  {
    ScopedFileSystem use(upper.files);
    EXPECT_EQ(writeOut("0123456789"), IO_FAILED);
    EXPECT_EQ(errno, ENOSPC);
  }
  EXPECT_EQ(upper.bytesWritten, 5u);
  EXPECT_EQ(lower.bytesWritten, 5u);
  EXPECT_EQ(bytesOf(files, "out"), "<none>");  // the old output, none, stays

  // The lower plan alone lets everything through, in pieces.
  {
    ScopedFileSystem use(lower.files);
    EXPECT_EQ(writeOut("0123456789"), IO_OK);
  }
  EXPECT_EQ(bytesOf(files, "out"), "0123456789");
  EXPECT_EQ(&currentFileSystem(), &systemFileSystem());
}

// A scoped plan lies over whatever is in use and puts it back, memory
// included; the replacement faults of the plan reach the replacement that
// memory makes, and no longer once the plan is gone.
TEST(FaultPlan, AScopedPlanLiesOverTheFilesInUseAndGoes) {
  MemoryFiles files;
  files.files.emplace_back("out", std::vector<std::uint8_t>{'o', 'l', 'd'});
  setMemoryFiles(&files);
  const FileSystem* memory = &currentFileSystem();
  {
    IoFaultPlan plan;
    plan.commitError = EXDEV;
    ScopedIoFaultPlan faults(plan);
    EXPECT_NE(&currentFileSystem(), memory);
    EXPECT_EQ(writeOut("new"), IO_RENAME_FAILED);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(bytesOf(files, "out"), "old");
    EXPECT_EQ(bytesOf(files, ".out.qorven-memory"), "<none>");
  }
  EXPECT_EQ(&currentFileSystem(), memory);
  EXPECT_EQ(writeOut("new"), IO_OK);
  EXPECT_EQ(bytesOf(files, "out"), "new");
  setMemoryFiles(nullptr);
  EXPECT_EQ(&currentFileSystem(), &systemFileSystem());
}

// What the hooks of two stacked plans saw, in order.
std::vector<std::string> seen;
bool writeFromTheHook = false;

// The replacement's calls, wrapped by two plans stacked over memory: the
// upper plan's wrapper has each call first, as its layer has the files
// first, and the lower one's only what the upper one passes on. A run
// started from a hook goes through the same wrappers, once each, and
// neither wraps the calls once its layer has passed on the commit.
TEST(FaultPlan, StackedPlansWrapTheReplacementsCallsInTheirOrder) {
  MemoryFiles files;
  files.files.emplace_back("out", std::vector<std::uint8_t>{'o', 'l', 'd'});
  FileSystem memory = memoryFileSystem(files);
  IoFaultPlan lowerPlan;
  lowerPlan.replacement.beforeTemporary = [](const char* name) {
    seen.push_back(std::string("lower ") + name);
  };
  FaultPlanFiles lower(lowerPlan, memory);
  IoFaultPlan upperPlan;
  upperPlan.replacement.beforeTemporary = [](const char*) {
    seen.push_back("upper");
    if (!writeFromTheHook) return;
    writeFromTheHook = false;
    EXPECT_EQ(writeOut("second", "other"), IO_OK);
  };
  FaultPlanFiles upper(upperPlan, lower.files);
  ScopedFileSystem use(upper.files);

  seen.clear();
  EXPECT_EQ(writeOut("new"), IO_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{"upper", "lower .out.qorven-memory"}));
  EXPECT_EQ(bytesOf(files, "out"), "new");

  seen.clear();
  writeFromTheHook = true;
  EXPECT_EQ(writeOut("newer"), IO_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{"upper", "upper", "lower .other.qorven-memory",
                                            "lower .out.qorven-memory"}));
  EXPECT_EQ(bytesOf(files, "other"), "second");
  EXPECT_EQ(bytesOf(files, "out"), "newer");

  // The upper plan's failure keeps the call from the lower one.
  seen.clear();
  upper.plan.replacement.temporaryError = EIO;
  EXPECT_EQ(writeOut("newest"), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(seen, std::vector<std::string>{});
  EXPECT_EQ(bytesOf(files, "out"), "newer");

  EXPECT_EQ(&replacementCalls(), &systemReplacementCalls());
}

}  // namespace
}  // namespace qorven
