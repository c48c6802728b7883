// Windows paths as users type them: a drive letter, backslashes, and both
// separators mixed. The output is still replaced through a temporary beside
// it, so a failed run leaves an existing file as it was.
#include <gtest/gtest.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/fault_plan.h"
#include "io/file_io.h"
#include "io/platform.h"
#include "io/replacement.h"
#include "test_support.h"

namespace qorven {
namespace {

const char* const TWO_APIS = "FooApi\nBarApi\n";

std::string withBackslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string withSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The names in `directory`, sorted.
std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct PathCase {
  const char* label;
  std::string (*spell)(std::string);
};

const PathCase PATH_CASES[] = {
    {"backslashes", withBackslashes},
    {"slashes", withSlashes},
};

TEST(WindowsPaths, DriveLetterPathsAsListAndOutput) {
  test::TempDir dir;
  std::string root = std::filesystem::absolute(dir.root).string();
  ASSERT_TRUE(root.size() > 2 && root[1] == ':') << root;
  test::writeFile(dir.path("in.txt"), TWO_APIS);
  for (const PathCase& c : PATH_CASES) {
    SCOPED_TRACE(c.label);
    std::string list = c.spell(root + "/in.txt");
    std::string out = c.spell(root + "/out.xdc");
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "new output" : "replaced output");
      test::RunResult result = test::runInProcess({"-f", list, out});
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("funnel")));
      EXPECT_EQ(namesIn(root), (std::vector<std::string>{"in.txt", "out.xdc"}));
    }
    test::RunResult same = test::runInProcess({"-d", list, c.spell(root + "/./in.txt")});
    EXPECT_EQ(same.out, "QORVEN: Input file and output file are the same file\n");
    std::filesystem::remove(out);
  }
}

// The temporary must be made in the output's directory, found after the
// last separator of either kind: a failure at close then leaves the old
// file whole and nothing beside it.
TEST(WindowsPaths, FailedRunLeavesTheOldOutputAndNoTemporary) {
  test::TempDir dir;
  std::string root = std::filesystem::absolute(dir.root).string();
  for (const PathCase& c : PATH_CASES) {
    SCOPED_TRACE(c.label);
    std::string out = c.spell(root + "/old.xdc");
    test::writeFile(out, "old");
    IoFaultPlan plan;
    plan.failClose = true;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(test::readFile(out), test::toBytes("old"));
    EXPECT_EQ(namesIn(root), std::vector<std::string>{"old.xdc"});
  }
}

TEST(WindowsPaths, BuiltCommandTakesDriveLetterPaths) {
  test::TempDir dir;
  test::TempDir elsewhere;
  std::string root = withBackslashes(std::filesystem::absolute(dir.root).string());
  test::writeFile(dir.path("in.txt"), TWO_APIS);
  test::RunResult run =
      test::runBinary({"-d", root + "\\in.txt", root + "\\out.xdc"}, elsewhere.root);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(
      test::matchesLayout(test::readFile(dir.path("out.xdc")), test::loadLayout("smp_list")));
  test::RunResult missing = test::runBinary({"-n", root + "\\no\\out.xdc"}, elsewhere.root);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, root + "\\no\\out.xdc: No such file or directory\n");
}

// A directory path far past the old limit of 260 characters, made with
// the "\\\\?\\" form that lifts it, under `root`.
std::string deepDirectory(const std::string& root) {
  std::string path = withBackslashes(root);
  for (int level = 0; level < 6; ++level) {
    path += "\\" + std::string(50, static_cast<char>('a' + level));
    std::wstring wide = L"\\\\?\\" + std::filesystem::path(path).wstring();
    EXPECT_TRUE(CreateDirectoryW(wide.c_str(), nullptr)) << path;
  }
  return path;
}

// The names in a directory that std::filesystem may not reach.
std::vector<std::string> namesInDeep(const std::string& directory) {
  std::wstring pattern = L"\\\\?\\" + std::filesystem::path(directory).wstring() + L"\\*";
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(std::filesystem::path(name).string());
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Empties and removes `deep` and the directories above it up to `root`,
// bottom up: the C++ library's walk stops at the old limit.
void removeDeep(std::string deep, const std::string& root) {
  for (const std::string& name : namesInDeep(deep)) {
    DeleteFileW((L"\\\\?\\" + std::filesystem::path(deep + "\\" + name).wstring()).c_str());
  }
  while (deep.size() > root.size()) {
    RemoveDirectoryW((L"\\\\?\\" + std::filesystem::path(deep).wstring()).c_str());
    deep.erase(deep.rfind('\\'));
  }
}

TEST(WindowsPaths, PathsPastTheOldLimitAreReadAndReplaced) {
  test::TempDir dir;
  std::string root = std::filesystem::absolute(dir.root).string();
  std::string deep = deepDirectory(root);
  ASSERT_GT(deep.size(), 300u);
  std::string list = deep + "\\in.txt";
  std::string out = deep + "\\out.xdc";
  std::wstring wideList = L"\\\\?\\" + std::filesystem::path(list).wstring();
  HANDLE file = CreateFileW(wideList.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD wrote = 0;
  WriteFile(file, TWO_APIS, 14, &wrote, nullptr);
  CloseHandle(file);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "new output" : "replaced output");
    test::RunResult made = test::runInProcess({"-f", list, out});
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_EQ(namesInDeep(deep), (std::vector<std::string>{"in.txt", "out.xdc"}));
    test::RunResult dump = test::runDumpInProcess({"--names", out});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, "FooApi\nBarApi\n");
  }
  test::RunResult same = test::runInProcess({"-d", list, deep + "\\.\\in.txt"});
  EXPECT_EQ(same.out, "QORVEN: Input file and output file are the same file\n");
  removeDeep(deep, withBackslashes(root));
}

// What the plain open would refuse, the replacement refuses too: the file
// stays as it was, and nothing is left beside it.
TEST(WindowsPaths, ReadOnlyOutputIsRefusedAndKept) {
  test::TempDir dir;
  std::string out = dir.path("old.xdc");
  test::writeFile(out, "old");
  ASSERT_TRUE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_READONLY));
  test::RunResult run = test::runInProcess({"-n", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, out + ": Permission denied\n");
  SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(test::readFile(out), test::toBytes("old"));
  EXPECT_EQ(namesIn(dir.root), std::vector<std::string>{"old.xdc"});
}

std::wstring daclOf(const std::string& path) {
  DWORD needed = 0;
  GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<unsigned char> descriptor(needed > 0 ? needed : 1);
  if (!GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed,
                        &needed)) {
    return L"";
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted);
  if (!present || acl == nullptr) return L"(none)";
  std::wstring aces;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    aces += std::to_wstring(allowed->Header.AceType) + L":" + std::to_wstring(allowed->Mask) + L";";
  }
  return aces;
}

// The replacement keeps what the old file had besides its bytes: its
// attributes and who may do what with it.
TEST(WindowsPaths, ReplacedOutputKeepsItsAttributesAndSecurity) {
  test::TempDir dir;
  std::string out = dir.path("old.xdc");
  test::writeFile(out, "old");
  ASSERT_TRUE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  // Everyone may read, nothing more: no new file gets that by default.
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  alignas(DWORD) unsigned char aclBytes[256];
  auto* acl = reinterpret_cast<PACL>(aclBytes);
  InitializeAcl(acl, sizeof aclBytes, ACL_REVISION);
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE, everyone);
  SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
  bool secured = SetFileSecurityA(out.c_str(), DACL_SECURITY_INFORMATION, &descriptor);
  FreeSid(everyone);
  std::wstring before = daclOf(out);

  test::RunResult run = test::runInProcess({"-n", out});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
  DWORD attributes = GetFileAttributesA(out.c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << attributes;
  if (secured) {
    EXPECT_EQ(daclOf(out), before);
  }
  EXPECT_EQ(namesIn(dir.root), std::vector<std::string>{"old.xdc"});
  SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Our own temporaries in `directory`: ".<name>.qorven-XXXXXX".
std::vector<std::string> temporariesIn(const std::string& directory) {
  std::vector<std::string> found;
  for (const std::string& name : namesIn(directory)) {
    if (name.find(".qorven-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// While another program holds the output open without sharing it, the
// replacement cannot take its place: the run fails, the old bytes stay, and
// the temporary is removed. (Wine's ReplaceFileW may leave a file of its
// own beside it; Windows' does not.)
TEST(WindowsPaths, FailedReplacementLeavesTheOldOutputAndNoTemporary) {
  test::TempDir dir;
  std::string out = dir.path("old.xdc");
  test::writeFile(out, "old");
  HANDLE held = CreateFileA(out.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  test::RunResult run = test::runInProcess({"-n", out});
  CloseHandle(held);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(test::readFile(out), test::toBytes("old"));
  EXPECT_EQ(temporariesIn(dir.root), std::vector<std::string>{});
}

// A new output takes its name only while the name is free: a file someone
// made there while the temporary was written is left as it was, and the
// commit reports the output as replaced; an output removed during the run
// is written as a new one.
TEST(WindowsPaths, ANewOutputsNameTakenDuringTheRunIsLeftAsItIs) {
  test::TempDir dir;
  struct Case {
    const char* what;
    bool existed;      // the output is there when the run begins
    bool removed;      // ... and is removed during the run
    bool newcomer;     // a file is made at its name during the run, or, for an
                       // existing output, moved over it (a file made anew
                       // could be given the removed one's number)
    int commit;        // what commitReplacement returns
    const char* left;  // the bytes at the name afterwards
  };
  const Case CASES[] = {
      {"a free name", false, false, false, 0, "new"},
      {"a name taken meanwhile", false, false, true, REPLACEMENT_CHANGED, "theirs"},
      {"an existing output", true, false, false, 0, "new"},
      {"an existing output removed meanwhile", true, true, false, 0, "new"},
      {"an existing output replaced by another meanwhile", true, false, true, REPLACEMENT_CHANGED,
       "theirs"},
  };
  int n = 0;
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    std::string out = dir.path("out-" + std::to_string(n++) + ".xdc");
    if (c.existed) test::writeFile(out, "old");
    Replacement replacement;
    int fd = openReplacement(replacement, out.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_NE(replacement.temporaryPath[0], '\0');
    ASSERT_EQ(platformWrite(fd, "new", 3), 3);
    ASSERT_EQ(platformClose(fd), 0);
    if (c.removed) {
      ASSERT_TRUE(DeleteFileA(out.c_str()));
    }
    if (c.newcomer && !c.existed) test::writeFile(out, "theirs");
    if (c.newcomer && c.existed) {
      test::writeFile(out + ".theirs", "theirs");
      ASSERT_TRUE(MoveFileExA((out + ".theirs").c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING));
    }
    EXPECT_EQ(commitReplacement(replacement), c.commit);
    EXPECT_EQ(test::readFile(out), test::toBytes(c.left));
  }
  EXPECT_EQ(temporariesIn(dir.root), std::vector<std::string>{});
}

// Ctrl-C, Ctrl-Break and a termination request end a run that is writing
// its temporary: the temporary goes with it, and the old output stays. Each
// run is a child process, since the signal ends it; on Windows the child
// runs the test anew, so it finds the parent's directory in its
// environment rather than making one of its own.
TEST(WindowsPathsDeathTest, SignalsRemoveTheTemporary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* INHERITED = "QORVEN_SIGNAL_TEST_DIR";
  const char* inherited = std::getenv(INHERITED);
  std::unique_ptr<test::TempDir> own;
  std::string root;
  if (inherited != nullptr && inherited[0] != '\0') {
    root = inherited;
  } else {
    own = std::make_unique<test::TempDir>();
    root = own->root;
    _putenv_s(INHERITED, root.c_str());
  }
  const int SIGNALS[] = {SIGINT, SIGBREAK, SIGTERM};
  std::vector<std::string> outputs;
  for (int signal : SIGNALS) {
    SCOPED_TRACE(signal);
    std::string name = "old-" + std::to_string(signal) + ".xdc";
    std::string out = root + "/" + name;
    outputs.push_back(name);
    test::writeFile(out, "old");
    EXPECT_EXIT(
        {
          Replacement replacement;
          int fd = openReplacement(replacement, out.c_str());
          if (fd < 0 || replacement.temporaryPath[0] == '\0') std::_Exit(50);
          if (platformWrite(fd, "new", 3) != 3) std::_Exit(51);
          std::raise(signal);
          std::_Exit(52);
        },
        [](int status) { return status != 50 && status != 51 && status != 52; }, "");
    EXPECT_EQ(test::readFile(out), test::toBytes("old"));
  }
  _putenv_s(INHERITED, "");
  std::sort(outputs.begin(), outputs.end());
  EXPECT_EQ(namesIn(root), outputs);
}

}  // namespace
}  // namespace qorven
