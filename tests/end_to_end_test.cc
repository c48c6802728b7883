// Runs the built qorven as a user would, in a scratch directory, and checks
// what it prints, its exit status and the file it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace qorven {
namespace {

using test::runBinary;

// A bare call prints the usage but counts as a failure, while -h succeeds even after an unknown
// option. That option's message comes ahead of the usage on standard output, and the "out" named
// after -h is never created.
TEST(EndToEnd, NoArgumentsAndHelp) {
  test::TempDir dir;
  test::RunResult bare = runBinary({}, dir.root);
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.out, test::usageText());
  EXPECT_EQ(bare.err, "");
  test::RunResult help = runBinary({"-h", "-x", "out"}, dir.root);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, "QORVEN: Unknown option -x\nUse QORVEN -h for help\n" + test::usageText());
  EXPECT_FALSE(test::fileExists(dir.path("out")));
}

TEST(EndToEnd, FilesOfEachKind) {
  struct Case {
    std::vector<std::string> args;
    const char* layout;
  };
  // The list file is a positional name, not the argument of -f or -d. That is why other options
  // may stand between -d and apis.txt, as in the last case.
  const Case cases[] = {
      {{"-n", "out.xdc"}, "mt_safe"},
      {{"-A", "App", "-N", "out.xdc"}, "mt_safe_app"},
      {{"out.xdc"}, "header_only"},
      {{"-f", "apis.txt", "out.xdc"}, "funnel"},
      {{"-b", "-p", "out.xdc"}, "smp_all_preemptible"},
      {{"-d", "-u", "-aApp", "apis.txt", "out.xdc"}, "smp_list_mt_unsafe_app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    // A new directory for each case, so that an out.xdc left by the one before cannot pass for
    // this one's.
    test::TempDir dir;
    test::writeFile(dir.path("apis.txt"), "FooApi\nBarApi\n");
    test::RunResult run = runBinary(c.args, dir.root);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(
        test::matchesLayout(test::readFile(dir.path("out.xdc")), test::loadLayout(c.layout)));
  }
}

// The built command reads the list as bytes on every platform: carriage
// returns are dropped by the list rules wherever they stand, not by a text
// mode of the system's, and the rules' Ctrl-Z ends the list.
TEST(EndToEnd, CarriageReturnsGoWhereverTheyStand) {
  struct Case {
    const char* what;
    const char* list;
  };
  // Every list comes down to FooApi and BarApi, so one layout per mode serves them all. The escape
  // \x1a ends at the L of "Later" because L is no hex digit; a word starting with A to F there
  // would be swallowed into the escape.
  const Case cases[] = {
      {"CRLF", "FooApi\r\nBarApi\r\n"},
      {"inside a name", "Foo\rApi\nBar\r\rApi\n"},
      {"before the line feed, doubled", "FooApi\r\r\nBarApi\r"},
      {"then Ctrl-Z", "FooApi\r\nBarApi\r\n\x1aLater\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::writeFile(dir.path("apis.txt"), c.list);
    for (const char* mode : {"-f", "-d"}) {
      test::RunResult run = runBinary({mode, "apis.txt", "out.xdc"}, dir.root);
      EXPECT_EQ(run.status, 0);
      // The letter after the dash picks the layout. The second mode writes over the first one's
      // out.xdc, and the two layouts differ by name, so each run is judged by its own.
      EXPECT_TRUE(test::matchesLayout(test::readFile(dir.path("out.xdc")),
                                      test::loadLayout(mode[1] == 'f' ? "funnel" : "smp_list")));
    }
  }
}

TEST(EndToEnd, XdcdumpReadsWhatQorvenWrites) {
  test::TempDir dir;
  test::writeFile(dir.path("apis.txt"), "FooApi\nBarApi\n");
  // Must succeed before going on, since the dump below reads the file this run writes.
  ASSERT_EQ(runBinary({"-p", "-d", "apis.txt", "out.xdc"}, dir.root).status, 0);
  // The last argument runs xdcdump in place of qorven.
  test::RunResult dump = runBinary({"out.xdc"}, dir.root, false, XDCDUMP_BINARY);
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(dump.err, "");
  // The flag 0x2 comes from -p. entryCount stays 0 although the list holds two names: with -d they
  // show up as the api lines checked next.
  EXPECT_NE(dump.out.find("  info block: flags 0x2 (preemptible), entryCount 0, payloadLength 0\n"),
            std::string::npos)
      << dump.out;
  // One string over both names and the verdict, so their order and the absence of anything between
  // them are checked too.
  EXPECT_NE(dump.out.find("  api: \"FooApi\"\n  api: \"BarApi\"\nvalid\n"), std::string::npos);
  test::RunResult usage = runBinary({}, dir.root, false, XDCDUMP_BINARY);
  // xdcdump gives 2 for a call without arguments, where qorven gives 1.
  EXPECT_EQ(usage.status, 2);
}

TEST(EndToEnd, ShippedExample) {
  test::TempDir dir;
  // The path is made absolute because the command runs in the scratch directory, where a relative
  // one would lead elsewhere.
  test::RunResult run = runBinary(
      {"-f", std::filesystem::absolute(QORVEN_EXAMPLES).string() + "/apis.txt", "example.xdc"},
      dir.root);
  EXPECT_EQ(run.status, 0);
  test::Bytes file = test::readFile(dir.path("example.xdc"));
  // The names start at 32 + 96 = 128 and take 9 + 10 + 9 + 10 = 38 bytes with their terminators,
  // plus one closing zero: 39. A shorter file must stop the test here, or the iterator below would
  // pass its end.
  ASSERT_EQ(file.size(), 32u + 96u + 39u);
  // The length is given because the text holds zero bytes; without it the string would end after
  // "ozt_open".
  EXPECT_EQ(std::string(file.begin() + 128, file.end()),
            std::string("ozt_open\0ozt_close\0ozt_read\0ozt_write\0\0", 39));
}

// Complaints about the command line go to standard output under the name QORVEN, errors from the
// system to standard error under the path concerned. Each case fills one and expects the other
// empty.
TEST(EndToEnd, FailuresPrintTheirMessageAndExitOne) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // "./apis.txt" and "apis.txt" are two spellings of one file, so comparing the names as text
  // would not find them equal.
  const Case cases[] = {
      {{"-n", "-u", "out"}, "QORVEN: -u cannot be used with -n\n", ""},
      {{"-A"}, "QORVEN: Option -A requires an argument\n", ""},
      {{"-f", "apis.txt"}, "QORVEN: Input file name or output file name missing\n", ""},
      {{"out", "-n"}, "QORVEN: Missing output file name\n", ""},
      {{"-f", "missing.txt", "out"}, "", "missing.txt: No such file or directory\n"},
      {{"-n", "no/dir/out"}, "", "no/dir/out: No such file or directory\n"},
      {{"-d", ".", "out"}, "", ".: Is a directory\n"},
      {{"-f", "apis.txt", "./apis.txt"},
       "QORVEN: Input file and output file are the same file\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + c.err);
    test::TempDir dir;
    test::writeFile(dir.path("apis.txt"), "FooApi\n");
    test::RunResult run = runBinary(c.args, dir.root);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(test::fileExists(dir.path("out")));
    // Matters most when input and output are the same file: opening the output first would have
    // emptied the list.
    EXPECT_EQ(test::readFile(dir.path("apis.txt")), test::toBytes("FooApi\n"));
  }
}

TEST(EndToEnd, FullDeviceIsAWriteError) {
  // /dev/full can be opened, but writes to it fail for lack of space, so the error comes while
  // writing and not when opening.
  if (!test::hasFullDevice()) GTEST_SKIP() << "no /dev/full";
  test::TempDir dir;
  test::writeFile(dir.path("apis.txt"), "FooApi\n");
  // The first list spells out its type, because the loop cannot deduce one from bare braces; the
  // lists after it convert to the same type.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-n", "/dev/full"},
                                               {"/dev/full"},
                                               {"-b", "/dev/full"},
                                               {"-f", "apis.txt", "/dev/full"},
                                               {"-d", "apis.txt", "/dev/full"}}) {
    SCOPED_TRACE(args[0]);
    test::RunResult run = runBinary(args, dir.root);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Error writing to output file\n");
    EXPECT_EQ(run.err, "/dev/full: No space left on device\n");
  }
}

// Windows has no path that names standard output; under wine
// "/dev/stdout" would reach the host's.
#ifndef _WIN32
TEST(EndToEnd, ListModeIntoAPipeCannotStepBack) {
  test::TempDir dir;
  test::writeFile(dir.path("apis.txt"), "FooApi\n");
  for (const char* mode : {"-f", "-d"}) {
    SCOPED_TRACE(mode);
    test::RunResult run = runBinary({mode, "apis.txt", "/dev/stdout"}, dir.root, true);
    EXPECT_EQ(run.status, 1);
    const std::string message = "Error writing to output file\n";
    // Guards the subtraction below: the sizes are unsigned, so a shorter output would wrap around
    // and make substr throw.
    ASSERT_GE(run.out.size(), message.size());
    // Only the tail is compared, since bytes of the XDC data may have gone into the same pipe
    // before the message.
    EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message);
    // A pipe cannot seek, and this is the system's text for that error.
    EXPECT_EQ(run.err, "/dev/stdout: Illegal seek\n");
  }
  // Modes without a list never step back, so a pipe takes their file whole.
  test::RunResult run = runBinary({"-n", "/dev/stdout"}, dir.root, true);
  EXPECT_EQ(run.status, 0);
  // The pipe must carry the file and nothing else, as any message printed beside it would break
  // the match.
  EXPECT_TRUE(test::matchesLayout(test::toBytes(run.out), test::loadLayout("mt_safe")));
}
#endif

}  // namespace
}  // namespace qorven
