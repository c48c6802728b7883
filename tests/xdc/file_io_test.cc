/*
 * Checks buffered output and piecewise input against real files, a pipe and /dev/full, with the
 * other failures injected through a fault plan. Each plan is set before the file is opened. Since
 * small writes stay in the buffer, a failure may surface only at a later call, so the tests pin
 * down which call reports it and that the calls after it fail too.
 */
#include "xdc/file_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "test_support.h"

namespace qorven {
namespace {

class FileIo : public ::testing::Test {
 protected:
  // The plan is not part of the file objects, so without this reset a full disk or failing close
  // would carry over into the next test.
  void TearDown() override { setIoFaultPlan(IoFaultPlan{}); }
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
  // The distance is "head" (4) plus big plus "tail" (4), which is everything written, so the next
  // write lands at offset 0.
  ASSERT_EQ(stepBack(out, big.size() + 8), IO_OK);
  ASSERT_EQ(writeAll(out, "HEAD", 4), IO_OK);
  ASSERT_EQ(closeOutput(out), IO_OK);
  EXPECT_EQ(test::readFile(path), test::toBytes("HEAD" + big + "tail"));
}

TEST_F(FileIo, FullDiskAfterAnyByteCountFailsAndStaysFailed) {
  // Every value is below the 200 bytes written, so the flush at close always runs short.
  for (std::uint64_t room : {0ull, 1ull, 3ull, 4ull, 100ull}) {
    SCOPED_TRACE(room);
    IoFaultPlan plan;
    plan.writableBytes = room;
    setIoFaultPlan(plan);
    OutputFile out;
    ASSERT_EQ(openOutput(out, dir.path("out").c_str()), IO_OK);
    std::string data(200, 'd');
    EXPECT_EQ(writeAll(out, data.data(), data.size()), IO_OK);  // still buffered
    EXPECT_EQ(closeOutput(out), IO_FAILED);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(test::readFile(dir.path("out")).size(), room);
    EXPECT_EQ(writeAll(out, "x", 1), IO_FAILED);
    EXPECT_EQ(reserveOutput(out, 1), nullptr);
  }
}

TEST_F(FileIo, LargeWriteHitsTheFullDiskAtOnce) {
  IoFaultPlan plan;
  plan.writableBytes = 10;
  setIoFaultPlan(plan);
  OutputFile out;
  ASSERT_EQ(openOutput(out, dir.path("out").c_str()), IO_OK);
  // One byte more than the buffer holds, so this write must reach the disk itself instead of
  // waiting for the close.
  std::string data(OUTPUT_BUFFER_SIZE + 1, 'd');
  EXPECT_EQ(writeAll(out, data.data(), data.size()), IO_FAILED);
  EXPECT_EQ(stepBack(out, 1), IO_FAILED);
  abandonOutput(out);
}

TEST_F(FileIo, StepBackOnAPipeFails) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  OutputFile out;
  out.fd = fds[1];
  ASSERT_EQ(writeAll(out, "abc", 3), IO_OK);
  // A pipe cannot seek, hence ESPIPE, and the error sticks, so the close fails as well.
  EXPECT_EQ(stepBack(out, 3), IO_FAILED);
  EXPECT_EQ(errno, ESPIPE);
  EXPECT_EQ(closeOutput(out), IO_FAILED);
  close(fds[0]);
}

TEST_F(FileIo, FailingCloseIsAFailure) {
  IoFaultPlan plan;
  plan.failClose = true;
  setIoFaultPlan(plan);
  OutputFile out;
  ASSERT_EQ(openOutput(out, dir.path("out").c_str()), IO_OK);
  EXPECT_EQ(closeOutput(out), IO_FAILED);
}

TEST_F(FileIo, DevFullFailsAtClose) {
  OutputFile out;
  if (openOutput(out, "/dev/full") != IO_OK) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(writeAll(out, "abc", 3), IO_OK);
  EXPECT_EQ(closeOutput(out), IO_FAILED);
  EXPECT_EQ(errno, ENOSPC);
}

TEST_F(FileIo, ReadsInPiecesAndFailsPartWay) {
  test::writeFile(dir.path("in"), "0123456789");
  IoFaultPlan plan;
  // Seven readable bytes in pieces of three arrive as 3, 3 and 1, then the next read fails; EIO
  // tells that from a normal end of file.
  plan.readPiece = 3;
  plan.readableBytes = 7;
  setIoFaultPlan(plan);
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

}  // namespace
}  // namespace qorven
