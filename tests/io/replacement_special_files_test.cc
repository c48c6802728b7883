// Outputs that are no regular file: a FIFO, written blocking as the plain
// open's descriptor would be and refused as list and output at once, and the
// null device, which may be both.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

TEST(AtomicOutput, NullDeviceAsListAndOutputIsAllowed) {
  // Nothing can be lost there, so the same-file check lets it pass.
  test::RunResult run = test::runInProcess({"-d", "/dev/null", "/dev/null"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace qorven
