// The fault plan as a layer: over memory files, over another plan, and
// gone again with its scope, so that each test puts together just the
// files and the faults it needs.
#include "io/fault_plan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "io/file_io.h"
#include "io/memory_files.h"

namespace qorven {
namespace {

// Writes `bytes` through the file layer to "out" and closes it; the status
// of the close.
int writeOut(const std::string& bytes) {
  OutputFile out;
  if (openOutput(out, "out") != IO_OK) return -1;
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

}  // namespace
}  // namespace qorven
