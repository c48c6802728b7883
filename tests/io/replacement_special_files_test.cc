// Outputs that are no regular file: a FIFO, written blocking as the plain
// open's descriptor would be and refused as list and output at once, and the
// null device, which may be both.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "io/file_io.h"
#include "io/replacement_runs.h"
#include "test_support.h"

namespace qorven {
namespace {

using namespace atomic_output;

TEST(AtomicOutput, FifoAsListAndOutputIsRefused) {
  Scratch s;
  HeldList list(s.path("both.fifo"));
  test::writeFile(s.dir.path("stdout"), "");
  pid_t child = start({"-f", "both.fifo", "both.fifo"}, s.work, {}, s.dir.path("stdout"));
  list.hold();
  int status = test::finishProcess(child);
  list.release("");
  ASSERT_TRUE(WIFEXITED(status)) << "the run hung";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  test::Bytes out = test::readFile(s.dir.path("stdout"));
  EXPECT_EQ(std::string(out.begin(), out.end()),
            "QORVEN: Input file and output file are the same file\n");
}

// A link to a FIFO that has a reader is opened without blocking, to be
// examined; written to, it must block as the plain open's descriptor would,
// or a reader slower than the run makes a write fail with EAGAIN.
TEST(AtomicOutput, ALinkToAFifoIsWrittenBlocking) {
  test::TempDir dir;
  std::string fifo = dir.path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("pipe", dir.path("link").c_str()), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const char* name : {"link", "pipe"}) {
    SCOPED_TRACE(name);
    OutputFile out;
    ASSERT_EQ(openOutput(out, dir.path(name).c_str()), IO_OK) << strerror(errno);
    EXPECT_EQ(out.replacement.temporaryPath[0], '\0') << "a FIFO is written in place";
    int flags = fcntl(out.fd, F_GETFL);
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    abandonOutput(out);
  }
  close(reader);
}

// A link to a FIFO that no one reads yet is a FIFO all the same: the run
// waits for its reader, as the plain open would, and writes the file there.
TEST(AtomicOutput, ALinkToAFifoWithoutAReaderWaitsForOne) {
  Scratch s;
  ASSERT_EQ(mkfifo(s.path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("pipe", s.path("link").c_str()), 0);
  test::writeFile(s.dir.path("stdout"), "");
  pid_t child = start({"-n", "link"}, s.work, {}, s.dir.path("stdout"));
  usleep(300000);
  int status = 0;
  if (waitpid(child, &status, WNOHANG) == child) {
    test::Bytes out = test::readFile(s.dir.path("stdout"));
    FAIL() << "the run did not wait for a reader: " << std::string(out.begin(), out.end());
  }
  // The run waits in its open, so this one does not block.
  int reader = open(s.path("pipe").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  test::Bytes got;
  std::uint8_t block[4096];
  for (ssize_t n; (n = read(reader, block, sizeof block)) > 0;)
    got.insert(got.end(), block, block + n);
  close(reader);
  status = test::finishProcess(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(test::matchesLayout(got, test::loadLayout("mt_safe")));
}

TEST(AtomicOutput, NullDeviceAsListAndOutputIsAllowed) {
  // Nothing can be lost there, so the same-file check lets it pass.
  test::RunResult run = test::runInProcess({"-d", "/dev/null", "/dev/null"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace qorven
