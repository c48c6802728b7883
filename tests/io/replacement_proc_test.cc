// A link's target replaced through a temporary where /proc cannot name it:
// /proc refused to the run by the fault plan, and /proc really empty in a
// mount namespace of the run's own (root only).
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "io/fault_plan.h"
#include "io/replacement_runs.h"
#include "test_support.h"

namespace qorven {
namespace {

using namespace atomic_output;

// A link whose target /proc cannot name (not mounted, or a path past
// PATH_MAX) is read one link at a time, so its target is still replaced
// through a temporary: a full disk then leaves the old target whole instead
// of a partial one written in place. Chains relative and absolute.
TEST(AtomicOutput, ALinksTargetIsReplacedWithoutProc) {
  struct Case {
    const char* label;
    bool fullDisk;
  };
  for (const Case& c : {Case{"written", false}, Case{"a full disk", true}}) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0700), 0);
    std::string target = dir.path("sub/target.xdc");
    test::writeFile(target, OLD_OUTPUT);
    ASSERT_EQ(symlink(target.c_str(), dir.path("sub/absolute").c_str()), 0);
    ASSERT_EQ(symlink("sub/absolute", dir.path("link.xdc").c_str()), 0);
    struct stat before {};
    stat(target.c_str(), &before);
    IoFaultPlan plan;
    plan.replacement.withoutProc = true;
    if (c.fullDisk) plan.writableBytes = 10;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", dir.path("link.xdc")});
    struct stat after {};
    stat(target.c_str(), &after);
    struct stat link {};
    lstat(dir.path("link.xdc").c_str(), &link);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    if (c.fullDisk) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(test::readFile(target), test::toBytes(OLD_OUTPUT));
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
      EXPECT_TRUE(test::matchesLayout(test::readFile(target), test::loadLayout("mt_safe")));
    }
    EXPECT_FALSE(hasTemporary(dir.path("sub")));
  }
}

// The same with /proc really gone: the run, in a mount namespace of its
// own (which goes with it, so nothing is left mounted), sees an empty /proc.
TEST(AtomicOutput, ALinksTargetIsReplacedWhereProcIsEmpty) {
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
#ifdef QORVEN_TEST_EMULATOR
  GTEST_SKIP() << "qemu-user reads /proc for the run itself";
#endif
  // Built as this test is, the run's sanitizer runtime reads /proc itself.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers read /proc for the run itself";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizers read /proc for the run itself";
#endif
#endif
  Scratch s;
  ASSERT_EQ(mkdir(s.path("sub").c_str(), 0700), 0);
  test::writeFile(s.path("sub/target.xdc"), OLD_OUTPUT);
  ASSERT_EQ(symlink("sub/target.xdc", s.path("link.xdc").c_str()), 0);
  struct stat before {};
  stat(s.path("sub/target.xdc").c_str(), &before);
  int status = test::finishProcess(start({"-n", "link.xdc"}, s.work, [] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      _exit(125);
    }
  }));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 125) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat after {};
  stat(s.path("sub/target.xdc").c_str(), &after);
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
  EXPECT_TRUE(
      test::matchesLayout(test::readFile(s.path("sub/target.xdc")), test::loadLayout("mt_safe")));
}

}  // namespace
}  // namespace qorven
