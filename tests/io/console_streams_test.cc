// What the console does when its standard streams are not what a terminal
// gives: a full device, a closed descriptor, a file that is also the output.
// Runs the built commands as processes, so that the streams are really
// those a shell would hand them.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// Standard output and standard error joined into one file (`> log 2>&1`),
// as CI keeps a run's log: each command's lines stand in the order it
// printed them, those of standard output buffered until a line of standard
// error goes out.
TEST(Console, JoinedStreamsKeepTheOrderOfTheLines) {
  struct Case {
    const char* label;
    std::string binary;
    std::vector<std::string> args;
    const char* list;  // laid as "list" in the work directory
    std::string joined;
  };
  const Case cases[] = {
      {"qorven: the message, then why",
       QORVEN_BINARY,
       {"-n", "/dev/full"},
       "",
       "Error writing to output file\n/dev/full: No space left on device\n"},
      {"xdcdump: a problem between the dump's lines",
       XDCDUMP_BINARY,
       {"list"},
       "x",
       "file: \"list\"\n"
       "xdcdump: list: offset 1: file header is cut short: 1 of 32 bytes\n"
       "invalid: 1 problem\n"},
      {"xdclint: a warning between the names",
       XDCLINT_BINARY,
       {"--names", "list"},
       "Bar\nBar\nFoo\n",
       "list:1:1: \"Bar\"\n"
       "list:2:1: \"Bar\"\n"
       "list:2:1: warning: duplicate name \"Bar\" [-Wduplicate]\n"
       "    2 | Bar\n"
       "      | ^\n"
       "list:1:1: note: first listed here\n"
       "list:3:1: \"Foo\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.binary == QORVEN_BINARY && !test::hasFullDevice()) continue;  // no /dev/full here
    test::Scratch s;
    test::writeFile(s.path("list"), c.list);
    test::writeFile(s.dir.path("log"), "");
    int status = test::finishProcess(test::startProcess(
        c.args, s.work, s.dir.path("log"), s.dir.path("stderr"), [] { dup2(1, 2); }, c.binary));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    test::Bytes log = test::readFile(s.dir.path("log"));
    if (log.size() > 4096) log.resize(4096);  // a run gone wrong cannot flood the test's log
    EXPECT_EQ(std::string(log.begin(), log.end()), c.joined);
  }
}

}  // namespace
}  // namespace qorven
