#include "io/file_io.h"

#include <gtest/gtest.h>

#include "io/fault_plan.h"
#include "io/memory_files.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace qorven {
namespace {

// A pipe, its two ends plain descriptors on every platform.
bool openPipe(int fds[2]) {
#ifdef _WIN32
  return _pipe(fds, 4096, _O_BINARY) == 0;
#else
  return pipe(fds) == 0;
#endif
}

class FileIo : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(FileIo, StepBackRewritesInPlaceAndKeepsWhatFollows) {
  std::string path = dir.path("out");
  OutputFile out;
  ASSERT_EQ(openOutput(out, path.c_str()), IO_OK);
  std::string big(3 * OUTPUT_BUFFER_SIZE + 5, 'b');
  ASSERT_EQ(writeAll(out, "head", 4), IO_OK);
  ASSERT_EQ(writeAll(out, big.data(), big.size()), IO_OK);
  ASSERT_EQ(writeAll(out, "tail", 4), IO_OK);
  ASSERT_EQ(stepBack(out, big.size() + 8), IO_OK);
  ASSERT_EQ(writeAll(out, "HEAD", 4), IO_OK);
  ASSERT_EQ(closeOutput(out), IO_OK);
  EXPECT_EQ(test::readFile(path), test::toBytes("HEAD" + big + "tail"));
}

// The full disk as ENOSPC, and as a write that takes nothing and returns 0,
// which some file systems answer instead: either must end the writing.
TEST_F(FileIo, FullDiskAfterAnyByteCountFailsAndStaysFailed) {
  for (bool zero : {false, true})
    for (std::uint64_t room : {0ull, 1ull, 3ull, 4ull, 100ull}) {
      SCOPED_TRACE(room);
      SCOPED_TRACE(zero ? "writes return 0" : "writes fail");
      IoFaultPlan plan;
      plan.writableBytes = room;
      plan.fullDiskWritesZero = zero;
      ScopedIoFaultPlan faults(plan);
      OutputFile out;
      ASSERT_EQ(openOutput(out, dir.path("out").c_str()), IO_OK);
      std::string data(200, 'd');
      EXPECT_EQ(writeAll(out, data.data(), data.size()), IO_OK);  // still buffered
      EXPECT_EQ(closeOutput(out), IO_FAILED);
      EXPECT_EQ(errno, ENOSPC);
      // The failed file never takes the output's name, and its temporary is gone.
      EXPECT_FALSE(test::fileExists(dir.path("out")));
      EXPECT_TRUE(std::filesystem::is_empty(dir.root));
      EXPECT_EQ(writeAll(out, "x", 1), IO_FAILED);
      std::string block(OUTPUT_BUFFER_SIZE, 'b');
      EXPECT_EQ(writeAll(out, block.data(), block.size()), IO_FAILED);
    }
}

// A large block goes to the file without the buffer, a small one through
// it; either way the bytes land in the order they were given, also when
// each write(2) takes only part of them.
TEST_F(FileIo, BlocksLandInOrderWithWhatIsBuffered) {
  for (std::size_t piece : {std::size_t{0}, std::size_t{1000}}) {
    SCOPED_TRACE(piece);
    IoFaultPlan plan;
    plan.writePiece = piece;
    ScopedIoFaultPlan faults(plan);
    std::string small(100, 's');
    std::string large(64 * 1024 + 3, 'L');
    std::string path = dir.path("out");
    OutputFile out;
    ASSERT_EQ(openOutput(out, path.c_str()), IO_OK);
    ASSERT_EQ(writeAll(out, "HEAD", 4), IO_OK);
    ASSERT_EQ(writeAll(out, small.data(), small.size()), IO_OK);
    ASSERT_EQ(writeAll(out, large.data(), large.size()), IO_OK);
    ASSERT_EQ(writeAll(out, small.data(), small.size()), IO_OK);
    ASSERT_EQ(writeAll(out, large.data(), large.size()), IO_OK);
    ASSERT_EQ(writeAll(out, "tail", 4), IO_OK);
    ASSERT_EQ(closeOutput(out), IO_OK);
    EXPECT_TRUE(test::readFile(path) ==
                test::toBytes("HEAD" + small + large + small + large + "tail"));
  }
}

// Large writes go to the file at once, not through the buffer, and so meet
// the full disk at once; the file stays failed.
TEST_F(FileIo, LargeWritesHitTheFullDiskAtOnce) {
  for (std::size_t size : {OUTPUT_BUFFER_SIZE + 1, std::size_t{64 * 1024}}) {
    SCOPED_TRACE(size);
    IoFaultPlan plan;
    plan.writableBytes = 10;
    ScopedIoFaultPlan faults(plan);
    OutputFile out;
    ASSERT_EQ(openOutput(out, dir.path("out").c_str()), IO_OK);
    std::string data(size, 'd');
    EXPECT_EQ(writeAll(out, data.data(), data.size()), IO_FAILED);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(writeAll(out, "x", 1), IO_FAILED);
    EXPECT_EQ(stepBack(out, 1), IO_FAILED);
    abandonOutput(out);
  }
}

TEST_F(FileIo, StepBackOnAPipeFails) {
  int fds[2];
  ASSERT_TRUE(openPipe(fds));
  OutputFile out;
  out.fd = fds[1];
  ASSERT_EQ(writeAll(out, "abc", 3), IO_OK);
  EXPECT_EQ(stepBack(out, 3), IO_FAILED);
  EXPECT_EQ(errno, ESPIPE);
  EXPECT_EQ(closeOutput(out), IO_FAILED);
  platformClose(fds[0]);
}

// A regular file below the largest read is read whole with one byte to
// spare, which the read that sees its end needs; anything else, a pipe
// whose size says nothing included, takes the largest.
TEST_F(FileIo, ReadSizeIsTheFileAndOneByteBelowTheLargest) {
  constexpr std::size_t LARGEST = 16;
  struct Case {
    std::size_t fileSize;
    std::size_t readSize;
  };
  const Case cases[] = {{0, 1},
                        {1, 2},
                        {LARGEST - 1, LARGEST},
                        {LARGEST, LARGEST},
                        {LARGEST + 1, LARGEST},
                        {10 * LARGEST, LARGEST}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileSize);
    std::string path = dir.path("in");
    test::writeFile(path, std::string(c.fileSize, 'i'));
    InputFile in;
    ASSERT_EQ(openInput(in, path.c_str()), IO_OK);
    bool regular = false;
    EXPECT_EQ(readSizeFor(in, LARGEST, &regular), c.readSize);
    EXPECT_TRUE(regular);
    EXPECT_EQ(readSizeFor(in, LARGEST, nullptr), c.readSize);
    closeInput(in);
  }
  int fds[2];
  ASSERT_TRUE(openPipe(fds));
  OutputFile out;
  out.fd = fds[1];
  ASSERT_EQ(writeAll(out, "abc", 3), IO_OK);
  ASSERT_EQ(closeOutput(out), IO_OK);
  InputFile pipeIn;
  pipeIn.fd = fds[0];
  bool regular = true;
  EXPECT_EQ(readSizeFor(pipeIn, LARGEST, &regular), LARGEST);
  EXPECT_FALSE(regular);
  closeInput(pipeIn);
}

TEST_F(FileIo, FailingCloseIsAFailure) {
  IoFaultPlan plan;
  plan.failClose = true;
  ScopedIoFaultPlan faults(plan);
  OutputFile out;
  ASSERT_EQ(openOutput(out, dir.path("out").c_str()), IO_OK);
  EXPECT_EQ(closeOutput(out), IO_FAILED);
}

// A temporary whose bytes could not be made durable must not take the
// output's name: a power cut could then leave a complete-looking name on a
// partial file.
TEST_F(FileIo, FailingFlushToDiskKeepsTheOldOutput) {
  std::string path = dir.path("out");
  test::writeFile(path, "old");
  IoFaultPlan plan;
  plan.failSync = true;
  ScopedIoFaultPlan faults(plan);
  OutputFile out;
  ASSERT_EQ(openOutput(out, path.c_str()), IO_OK);
  ASSERT_EQ(writeAll(out, "new", 3), IO_OK);
  EXPECT_EQ(closeOutput(out), IO_FAILED);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(test::readFile(path), test::toBytes("old"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root),
                          std::filesystem::directory_iterator()),
            1);
}

// One file is one device and one inode number: the same number on two file
// systems names two files, which a list and an output may well be.
TEST(SameFile, NeedsTheDeviceAndTheFileToMatch) {
  struct Case {
    std::uint64_t device;
    std::uint64_t file;
    bool same;
  };
  const Case cases[] = {
      {7, 42, true},   // the very file
      {8, 42, false},  // the same inode number on another device
      {7, 43, false},  // another file on the same device
      {42, 7, false},  // the numbers the other way round
  };
  FileIdentity list;
  list.device = 7;
  list.file = 42;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device << ":" << c.file);
    FileIdentity output;
    output.device = c.device;
    output.file = c.file;
    EXPECT_EQ(sameFile(list, output), c.same);
    EXPECT_EQ(sameFile(output, list), c.same);
  }
}

TEST_F(FileIo, DevFullFailsAtClose) {
  if (!test::hasFullDevice()) GTEST_SKIP() << "no /dev/full";
  OutputFile out;
  ASSERT_EQ(openOutput(out, "/dev/full"), IO_OK);
  EXPECT_EQ(writeAll(out, "abc", 3), IO_OK);
  EXPECT_EQ(closeOutput(out), IO_FAILED);
  EXPECT_EQ(errno, ENOSPC);
}

TEST_F(FileIo, ReadsInPiecesAndFailsPartWay) {
  test::writeFile(dir.path("in"), "0123456789");
  IoFaultPlan plan;
  plan.readPiece = 3;
  plan.readableBytes = 7;
  ScopedIoFaultPlan faults(plan);
  InputFile in;
  ASSERT_EQ(openInput(in, dir.path("in").c_str()), IO_OK);
  std::uint8_t buffer[16];
  std::size_t got = 0;
  std::string seen;
  while (readSome(in, buffer, sizeof buffer, &got) == IO_OK && got > 0) {
    EXPECT_LE(got, 3u);
    seen.append(reinterpret_cast<char*>(buffer), got);
  }
  EXPECT_EQ(seen, "0123456");
  EXPECT_EQ(errno, EIO);
  closeInput(in);
}

// The memory files stand in for the disk entirely: a whole write with a step
// back and a read go to the named buffers, the fault plan still applies, and
// the scratch directory, where the same names would land, stays empty.
class MemoryFileIo : public FileIo {
 protected:
  void SetUp() override {
    files.files.push_back({dir.path("list"), {'a', 'b', 'c', 'd'}, 0});
    setMemoryFiles(&files);
  }
  void TearDown() override {
    setMemoryFiles(nullptr);
    FileIo::TearDown();
  }
  MemoryFiles files;
};

TEST_F(MemoryFileIo, WritesReadsAndIdentifiesWithoutTheDisk) {
  std::string out = dir.path("out");
  FileIdentity identity;
  EXPECT_EQ(identifyPath(out.c_str(), &identity), IO_MISSING);
  OutputFile output;
  ASSERT_EQ(openOutput(output, out.c_str()), IO_OK);
  ASSERT_EQ(writeAll(output, "head", 4), IO_OK);
  ASSERT_EQ(writeAll(output, "tail", 4), IO_OK);
  ASSERT_EQ(stepBack(output, 8), IO_OK);
  ASSERT_EQ(writeAll(output, "HE", 2), IO_OK);
  EXPECT_EQ(stepBack(output, 3), IO_FAILED);  // before the start of the file
  abandonOutput(output);
  ASSERT_EQ(openOutput(output, out.c_str()), IO_OK);  // empties what was there
  ASSERT_EQ(writeAll(output, "new", 3), IO_OK);
  ASSERT_EQ(closeOutput(output), IO_OK);
  ASSERT_EQ(files.files.size(), 2u);
  EXPECT_EQ(files.files[1].bytes, test::toBytes("new"));

  InputFile in;
  EXPECT_EQ(openInput(in, dir.path("absent").c_str()), IO_FAILED);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(openInput(in, dir.path("list").c_str()), IO_OK);
  FileIdentity list;
  ASSERT_EQ(identifyInput(in, &list), IO_OK);
  ASSERT_EQ(identifyPath(out.c_str(), &identity), IO_OK);
  EXPECT_EQ(list.kind, FILE_REGULAR);
  EXPECT_EQ(list.size, 4u);
  EXPECT_FALSE(sameFile(list, identity));
  std::uint8_t buffer[3];
  std::size_t got = 0;
  ASSERT_EQ(readSome(in, buffer, sizeof buffer, &got), IO_OK);
  EXPECT_EQ(got, 3u);
  ASSERT_EQ(readSome(in, buffer, sizeof buffer, &got), IO_OK);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(buffer[0], 'd');
  ASSERT_EQ(readSome(in, buffer, sizeof buffer, &got), IO_OK);
  EXPECT_EQ(got, 0u);
  closeInput(in);
  EXPECT_TRUE(std::filesystem::is_empty(dir.root));
}

TEST_F(MemoryFileIo, FaultPlanAppliesToMemoryFiles) {
  IoFaultPlan plan;
  plan.writableBytes = 2;
  ScopedIoFaultPlan faults(plan);
  OutputFile output;
  ASSERT_EQ(openOutput(output, dir.path("out").c_str()), IO_OK);
  ASSERT_EQ(writeAll(output, "abc", 3), IO_OK);
  EXPECT_EQ(closeOutput(output), IO_FAILED);
  EXPECT_EQ(errno, ENOSPC);
  // The bytes that fitted went to the temporary, which is gone with the
  // failure; the output never took its name.
  EXPECT_EQ(findMemoryFile(files, dir.path("out")), nullptr);
  EXPECT_EQ(findMemoryFile(files, dir.path(".out.qorven-memory")), nullptr);
}

// The reason an input failed stays with it, for a report made after other
// calls have set errno anew: an open of a missing file, and a read that
// fails part-way.
TEST_F(MemoryFileIo, InputKeepsItsErrorAfterErrnoChanges) {
  struct Case {
    const char* path;
    std::uint64_t readable;  // bytes a read delivers before it fails
    int error;
  };
  const Case cases[] = {{"absent", UINT64_MAX, ENOENT}, {"list", 2, EIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    IoFaultPlan plan;
    plan.readableBytes = c.readable;
    ScopedIoFaultPlan faults(plan);
    InputFile in;
    if (openInput(in, dir.path(c.path).c_str()) == IO_OK) {
      EXPECT_EQ(in.error, 0);
      std::uint8_t buffer[8];
      std::size_t got = 0;
      while (readSome(in, buffer, sizeof buffer, &got) == IO_OK && got > 0) {
      }
    }
    EXPECT_EQ(in.error, c.error);
    // Other calls, failing with other reasons and succeeding.
    OutputFile out;
    ASSERT_EQ(openOutput(out, dir.path("out").c_str()), IO_OK);
    EXPECT_EQ(stepBack(out, 1), IO_FAILED);
    EXPECT_NE(errno, c.error);
    abandonOutput(out);
    InputFile other;
    ASSERT_EQ(openInput(other, dir.path("list").c_str()), IO_OK);
    closeInput(other);
    errno = EBADF;
    EXPECT_EQ(in.error, c.error);
    closeInput(in);
  }
}

}  // namespace
}  // namespace qorven
