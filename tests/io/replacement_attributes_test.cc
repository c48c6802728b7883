// What a replacement carries over from the file it replaces, and what a new
// file is made with: ACLs and extended attributes, permission bits, the
// umask's, links that stay links.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "io/fault_plan.h"
#include "io/replacement_runs.h"
#include "test_support.h"

namespace qorven {
namespace {

using namespace atomic_output;

// An access ACL, as the kernel keeps it: version 2, then {tag, permissions,
// id} per entry, little-endian. The owner rw-, the named user nobody rw-,
// the owning group r--, the mask rw-, others none: the group bits of the mode
// show the mask, so a replacement that drops the ACL and keeps the mode
// gives the group write access and locks nobody out.
// clang-format off
const std::uint8_t ACCESS_ACL[] = {
    0x02, 0x00, 0x00, 0x00,                                      // version
    0x01, 0x00, 0x06, 0x00, 0xff, 0xff, 0xff, 0xff,              // owner: rw-
    0x02, 0x00, 0x06, 0x00, 0xfe, 0xff, 0x00, 0x00,              // user 65534: rw-
    0x04, 0x00, 0x04, 0x00, 0xff, 0xff, 0xff, 0xff,              // owning group: r--
    0x10, 0x00, 0x06, 0x00, 0xff, 0xff, 0xff, 0xff,              // mask: rw-
    0x20, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,              // others: ---
};
// clang-format on

std::string attribute(const std::string& path, const char* name) {
  char value[256];
  ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(size));
}

TEST(AtomicOutput, AclAndExtendedAttributesAreCarried) {
  test::TempDir dir;
  std::string out = dir.path("out.xdc");
  test::writeFile(out, OLD_OUTPUT);
  chmod(out.c_str(), 0640);
  if (setxattr(out.c_str(), "user.origin", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << strerror(errno);
  }
  bool hasAcl =
      setxattr(out.c_str(), "system.posix_acl_access", ACCESS_ACL, sizeof ACCESS_ACL, 0) == 0;
  struct stat before {};
  stat(out.c_str(), &before);
  std::string acl = attribute(out, "system.posix_acl_access");
  test::RunResult run = test::runInProcess({"-n", out});
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat after {};
  stat(out.c_str(), &after);
  EXPECT_NE(after.st_ino, before.st_ino) << "not replaced";
  EXPECT_EQ(attribute(out, "user.origin"), "kept");
  EXPECT_EQ(after.st_mode, before.st_mode);
  if (!hasAcl) GTEST_SKIP() << "no ACLs here; the user attribute was carried";
  EXPECT_EQ(before.st_mode & 0777, 0660u);
  EXPECT_EQ(attribute(out, "system.posix_acl_access"), acl);
}

TEST(AtomicOutput, LinksPermissionsAndUmask) {
  Scratch s;
  const test::Layout mtSafe = test::loadLayout("mt_safe");
  auto run = [&](const std::string& output, const std::function<void()>& setup = {}) {
    int status = test::finishProcess(start({"-n", output}, s.work, setup));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  auto modeOf = [](const std::string& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status;
  };

  // Every name of a file with several links sees the new bytes.
  test::writeFile(s.path("linked"), OLD_OUTPUT);
  ASSERT_EQ(link(s.path("linked").c_str(), s.path("other-name").c_str()), 0);
  run("linked");
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("other-name")), mtSafe));

  // A symbolic link stays a link; its target is replaced.
  test::writeFile(s.path("target"), OLD_OUTPUT);
  ASSERT_EQ(symlink("target", s.path("link").c_str()), 0);
  run("link");
  EXPECT_TRUE(S_ISLNK(modeOf(s.path("link")).st_mode));
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("target")), mtSafe));

  // A link into another directory: its target is replaced there, as a new
  // file, not written in place.
  mkdir(s.path("sub").c_str(), 0700);
  test::writeFile(s.path("sub/far"), OLD_OUTPUT);
  ASSERT_EQ(symlink("sub/far", s.path("far-link").c_str()), 0);
  ino_t farBefore = modeOf(s.path("sub/far")).st_ino;
  run("far-link");
  EXPECT_TRUE(S_ISLNK(modeOf(s.path("far-link")).st_mode));
  EXPECT_NE(modeOf(s.path("sub/far")).st_ino, farBefore) << "written in place";
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("sub/far")), mtSafe));

  // A dangling link stays a link too; its target is created, in place.
  ASSERT_EQ(symlink("created", s.path("dangling").c_str()), 0);
  run("dangling");
  EXPECT_TRUE(S_ISLNK(modeOf(s.path("dangling")).st_mode));
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("created")), mtSafe));

  // An existing output keeps its permission bits; a new one gets the umask's.
  test::writeFile(s.path("kept"), OLD_OUTPUT);
  chmod(s.path("kept").c_str(), 0604);
  ino_t before = modeOf(s.path("kept")).st_ino;
  run("kept", [] { umask(077); });
  EXPECT_EQ(modeOf(s.path("kept")).st_mode & 07777, 0604u);
  EXPECT_NE(modeOf(s.path("kept")).st_ino, before) << "the file was not replaced";
  run("new-027", [] { umask(027); });
  EXPECT_EQ(modeOf(s.path("new-027")).st_mode & 07777, 0640u);
  run("new-000", [] { umask(0); });
  EXPECT_EQ(modeOf(s.path("new-000")).st_mode & 07777, 0666u);
  EXPECT_FALSE(hasTemporary(s.work));
}

// The modes a run gives: the target a dangling link leads to is made as
// the plain open makes a file, 0666 less the umask; a replaced file keeps
// its sticky bit with its permission bits; and the temporary that replaces
// a file is private from the moment it exists, since a file of 0600 could
// be opened by others before it took the old file's bits.
TEST(AtomicOutput, TheModesAFileIsMadeWith) {
  for (mode_t mask : {0000u, 0002u, 0027u}) {
    SCOPED_TRACE(testing::Message() << "a dangling link's target, umask 0" << std::oct << mask);
    Scratch s;
    ASSERT_EQ(symlink("created", s.path("dangling").c_str()), 0);
    int status = test::finishProcess(start({"-n", "dangling"}, s.work, [mask] { umask(mask); }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat made {};
    ASSERT_EQ(lstat(s.path("created").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0666u & ~mask);
  }
  for (mode_t kept : {01644u, 01600u, 0644u}) {
    SCOPED_TRACE(testing::Message() << "a replaced file of mode 0" << std::oct << kept);
    test::TempDir dir;
    std::string out = dir.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    ASSERT_EQ(chmod(out.c_str(), kept), 0);
    static mode_t temporaryMode;
    temporaryMode = 0;
    IoFaultPlan plan;
    plan.replacement.afterTemporary = [](int directory, const char* name) {
      struct stat made {};
      EXPECT_EQ(fstatat(directory, name, &made, AT_SYMLINK_NOFOLLOW), 0);
      temporaryMode = made.st_mode & 07777;
    };
    ScopedIoFaultPlan faults(plan);
    mode_t saved = umask(0);
    test::RunResult run = test::runInProcess({"-n", out});
    umask(saved);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(temporaryMode, 0600u) << std::oct << temporaryMode;
    struct stat after {};
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, kept) << std::oct << (after.st_mode & 07777);
    EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
  }
}

}  // namespace
}  // namespace qorven
