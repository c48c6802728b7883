#include "xdcdump/xdcdump.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace qorven {
namespace {

using test::runDumpInProcess;

std::string layoutFile(const test::TempDir& dir, const char* layout) {
  test::Bytes bytes = test::loadLayout(layout).bytes;
  std::string path = dir.path(std::string(layout) + ".xdc");
  test::writeFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

TEST(Xdcdump, TextOfAListFile) {
  test::TempDir dir;
  std::string path = layoutFile(dir, "smp_list_mt_unsafe_app");
  test::RunResult run = runDumpInProcess({path});
  EXPECT_EQ(run.status, XDCDUMP_VALID);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "file: \"" + path +
                "\"\n"
                "header: bagCount 3\n"
                "bag 1 at offset 32: kind 4 (application), name \"QEV Application\", description "
                "\"Application name\", dataSize 20\n"
                "  info block: flags 0x0 (none), entryCount 0, payloadLength 4\n"
                "  application name: \"App\"\n"
                "bag 2 at offset 132: kind 2 (module info), name \"QEV_Bag\", description \"QEV "
                "OZT Info\", dataSize 16\n"
                "  info block: flags 0x8 (MT unsafe), entryCount 0, payloadLength 0\n"
                "bag 3 at offset 228: kind 1 (SMP), name \"SMP_Bag\", description \"APIs not to "
                "be funnelled\", dataSize 47\n"
                "  SMP data: allApisUnfunnelled 0, entryCount 2, payloadLength 15\n"
                "  api: \"FooApi\"\n"
                "  api: \"BarApi\"\n"
                "valid\n");
}

TEST(Xdcdump, UnprintableBytesAreEscaped) {
  test::TempDir dir;
  test::writeFile(dir.path("in"), "\tA\"b\\,x\n\xE9\x01\n,\n");
  ASSERT_EQ(test::runInProcess({"-p", "-f", dir.path("in"), dir.path("out")}).status, 0);
  test::RunResult text = runDumpInProcess({dir.path("out")});
  EXPECT_EQ(text.status, XDCDUMP_VALID);
  EXPECT_NE(text.out.find("  info block: flags 0x6 (preemptible, funnel listed), entryCount 3, "
                          "payloadLength 11\n"
                          "  api: \"\\x09A\\\"b\\\\\"\n"
                          "  api: \"\\xe9\\x01\"\n"
                          "  api: \"\"\n"),
            std::string::npos)
      << text.out;
  test::RunResult json = runDumpInProcess({"--json", dir.path("out")});
  EXPECT_NE(json.out.find("\"apis\":[\"\\u0009A\\\"b\\\\\",\"\\u00e9\\u0001\",\"\"]"),
            std::string::npos)
      << json.out;
}

TEST(Xdcdump, JsonDocument) {
  test::TempDir dir;
  std::string path = layoutFile(dir, "funnel_app");
  test::RunResult run = runDumpInProcess({"--json", path});
  EXPECT_EQ(run.status, XDCDUMP_VALID);
  EXPECT_EQ(run.out,
            "{\"file\":\"" + path +
                "\",\"bagCount\":2,\"bags\":["
                "{\"index\":1,\"offset\":32,\"kind\":4,\"kindName\":\"application\",\"name\":"
                "\"QEV Application\",\"description\":\"Application name\",\"dataSize\":20,"
                "\"info\":{\"flags\":0,\"flagNames\":[],\"entryCount\":0,\"payloadLength\":4},"
                "\"applicationName\":\"App\"},"
                "{\"index\":2,\"offset\":132,\"kind\":2,\"kindName\":\"module info\",\"name\":"
                "\"QEV_Bag\",\"description\":\"APIs to be funnelled\",\"dataSize\":31,"
                "\"info\":{\"flags\":4,\"flagNames\":[\"funnel listed\"],\"entryCount\":2,"
                "\"payloadLength\":15},\"apis\":[\"FooApi\",\"BarApi\"]}],"
                "\"problems\":[],\"problemsOmitted\":0,\"valid\":true}\n");
}

TEST(Xdcdump, InvalidFileReportsItsProblems) {
  test::TempDir dir;
  std::string path = layoutFile(dir, "smp_all");
  test::Bytes bytes = test::readFile(path);
  bytes[8] = 5;
  bytes.resize(130);
  test::writeFile(path, std::string(bytes.begin(), bytes.end()));
  test::RunResult text = runDumpInProcess({path});
  EXPECT_EQ(text.status, XDCDUMP_INVALID);
  EXPECT_EQ(text.err,
            "xdcdump: " + path + ": offset 40: dataSize 32 runs past the end of the file\n" +
                "xdcdump: " + path + ": offset 8: bagCount is 5 but the file holds 1 bags\n");
  EXPECT_NE(text.out.find("invalid: 2 problems\n"), std::string::npos);
  test::RunResult json = runDumpInProcess({"--json", path});
  EXPECT_EQ(json.status, XDCDUMP_INVALID);
  EXPECT_NE(
      json.out.find("\"problems\":[{\"offset\":40,\"message\":\"dataSize 32 runs past the end "
                    "of the file\"},{\"offset\":8,\"message\":\"bagCount is 5 but the file "
                    "holds 1 bags\"}],\"problemsOmitted\":0,\"valid\":false}\n"),
      std::string::npos)
      << json.out;
}

TEST(Xdcdump, JsonStaysWholeWhenTheHeaderIsCut) {
  test::TempDir dir;
  test::writeFile(dir.path("short"), "BAG");
  test::RunResult run = runDumpInProcess({"--json", dir.path("short")});
  EXPECT_EQ(run.status, XDCDUMP_INVALID);
  EXPECT_EQ(run.out, "{\"file\":\"" + dir.path("short") +
                         "\",\"bags\":[],\"problems\":[{\"offset\":3,\"message\":\"file header is "
                         "cut short: 3 of 32 bytes\"}],\"problemsOmitted\":0,\"valid\":false}\n");
}

TEST(Xdcdump, UsageAndExitStatuses) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"-h"}, XDCDUMP_VALID},
      {{"--help", "x"}, XDCDUMP_VALID},
      {{}, XDCDUMP_USAGE},
      {{"a", "b"}, XDCDUMP_USAGE},
      {{"--jsn", "a"}, XDCDUMP_USAGE},
      {{dir.path("missing")}, XDCDUMP_INVALID},
      {{dir.root}, XDCDUMP_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    test::RunResult run = runDumpInProcess(c.args);
    EXPECT_EQ(run.status, c.status);
    if (c.status == XDCDUMP_USAGE) {
      EXPECT_NE(run.err.find("usage: xdcdump [--json] FILE"), std::string::npos);
    }
  }
  EXPECT_EQ(runDumpInProcess({dir.path("missing")}).err,
            "xdcdump: " + dir.path("missing") + ": No such file or directory\n");
  EXPECT_EQ(runDumpInProcess({dir.root}).err,
            "xdcdump: " + dir.root + ": offset 0: read error: Is a directory\n");
}

TEST(Xdcdump, OutputThatCannotBeWrittenIsAFailure) {
  if (!test::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  test::TempDir dir;
  std::string path = layoutFile(dir, "funnel");
  test::RunResult run = test::runBinary({path}, dir.root, false, XDCDUMP_BINARY);
  ASSERT_EQ(run.status, 0);
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  const char* argv[] = {"xdcdump", path.c_str(), nullptr};
  EXPECT_EQ(runXdcdump(2, argv, Console{full, err}), XDCDUMP_INVALID);
  std::rewind(err);
  char message[200] = {};
  EXPECT_NE(std::fgets(message, sizeof message, err), nullptr);
  EXPECT_STREQ(message, "xdcdump: error writing the dump: No space left on device\n");
  std::fclose(full);
  std::fclose(err);
}

}  // namespace
}  // namespace qorven
