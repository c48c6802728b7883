// What the console does when its standard streams are not what a terminal
// gives: a full device, a closed descriptor, a file that is also the output.
// Runs the built commands as processes, so that the streams are really
// those a shell would hand them.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace qorven {
namespace {

TEST(Console, HelpOnAFullStandardOutputFails) {
  if (!test::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    std::string binary;
    std::string expected;
  };
  const Case cases[] = {
      {QORVEN_BINARY, "qorven: cannot write to standard output: No space left on device\n"},
      {XDCDUMP_BINARY, "xdcdump: cannot write to standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary);
    test::Scratch s;
    int status = test::finishProcess(
        test::startProcess({"-h"}, s.work, "/dev/full", s.dir.path("stderr"), {}, c.binary));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    test::Bytes err = test::readFile(s.dir.path("stderr"));
    EXPECT_EQ(std::string(err.begin(), err.end()), c.expected);
  }
}

// Standard output closed (">&-"): the output is still written, and the
// line says why what was printed could not be, not a reason made up.
TEST(Console, AClosedStandardOutputIsNamed) {
  test::Scratch s;
  int status = test::finishProcess(test::startProcess({"-x", "-n", "f.xdc"}, s.work, "/dev/null",
                                                      s.dir.path("stderr"), [] { close(1); }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  test::Bytes err = test::readFile(s.dir.path("stderr"));
  EXPECT_EQ(std::string(err.begin(), err.end()),
            "qorven: cannot write to standard output: Bad file descriptor\n");
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("f.xdc")), test::loadLayout("mt_safe")));
}

// Standard output redirected to a file, and /dev/stdout as the output: the
// unknown-option message must go out before the output is opened, which
// empties the file, or it would land at exit over the XDC data's first bytes.
TEST(Console, MessagesGoOutBeforeTheOutputOnStandardOutput) {
  test::Scratch s;
  test::writeFile(s.dir.path("stdout"), "");
  int status = test::finishProcess(test::startProcess({"-x", "-n", "/dev/stdout"}, s.work,
                                                      s.dir.path("stdout"), s.dir.path("stderr")));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(
      test::matchesLayout(test::readFile(s.dir.path("stdout")), test::loadLayout("mt_safe")));
}

}  // namespace
}  // namespace qorven
