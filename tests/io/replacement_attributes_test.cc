// What a replacement carries over from the file it replaces, and what a new
// file is made with: ACLs and extended attributes, permission bits, the
// umask's, links that stay links.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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

// A file system without extended attributes (ENOTSUP) has none to carry:
// the file is replaced all the same; any other failure to list them stops
// the run, the old file kept, as a replacement that dropped them would
// give away what they held.
TEST(AtomicOutput, AttributesThatCannotBeListed) {
  for (int error : {ENOTSUP, EIO}) {
    SCOPED_TRACE(strerror(error));
    test::TempDir dir;
    std::string out = dir.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    IoFaultPlan plan;
    plan.replacement.listAttributesError = error;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", out});
    if (error == ENOTSUP) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, out + ": " + strerror(error) + "\n");
      EXPECT_EQ(test::readFile(out), test::toBytes(OLD_OUTPUT));
    }
  }
}

// A run given a name, as a process in a work directory of its own: what
// stands there first, the name and the umask the run has, and what must hold
// once it has made its file. A file of several links shows the new bytes
// under every name; a symbolic link stays a link, its target replaced,
// through a temporary even in another directory, not written in place; a
// dangling link's target is made as the plain open makes a file, 0666 less
// the umask; an existing output keeps its permission bits, a new one gets
// the umask's.
TEST(AtomicOutput, LinksPermissionsAndUmask) {
  struct Case {
    const char* label;
    // The setup, in the work directory.
    void (*setup)(const Scratch& s);
    // The action: the run's output, and its umask (-1: the test's own).
    const char* output;
    int umask;
    // Expected: the name that stays a symbolic link (or null), the file
    // with the new bytes, the file that is a new one (or null), and the
    // written file's permission bits (-1: not looked at).
    const char* staysLink;
    const char* written;
    const char* replaced;
    int mode;
  };
  // clang-format off
  const Case cases[] = {
      {"a file of several links",
       [](const Scratch& s) {
         test::writeFile(s.path("linked"), OLD_OUTPUT);
         ASSERT_EQ(link(s.path("linked").c_str(), s.path("other-name").c_str()), 0);
       },
       "linked", -1, nullptr, "other-name", nullptr, -1},
      {"a symbolic link",
       [](const Scratch& s) {
         test::writeFile(s.path("target"), OLD_OUTPUT);
         ASSERT_EQ(symlink("target", s.path("link").c_str()), 0);
       },
       "link", -1, "link", "target", nullptr, -1},
      {"a link into another directory",
       [](const Scratch& s) {
         mkdir(s.path("sub").c_str(), 0700);
         test::writeFile(s.path("sub/far"), OLD_OUTPUT);
         ASSERT_EQ(symlink("sub/far", s.path("far-link").c_str()), 0);
       },
       "far-link", -1, "far-link", "sub/far", "sub/far", -1},
      {"a dangling link",
       [](const Scratch& s) { ASSERT_EQ(symlink("created", s.path("dangling").c_str()), 0); },
       "dangling", -1, "dangling", "created", nullptr, -1},
      {"a dangling link, umask 0000",
       [](const Scratch& s) { ASSERT_EQ(symlink("created", s.path("dangling").c_str()), 0); },
       "dangling", 0000, "dangling", "created", nullptr, 0666},
      {"a dangling link, umask 0002",
       [](const Scratch& s) { ASSERT_EQ(symlink("created", s.path("dangling").c_str()), 0); },
       "dangling", 0002, "dangling", "created", nullptr, 0664},
      {"a dangling link, umask 0027",
       [](const Scratch& s) { ASSERT_EQ(symlink("created", s.path("dangling").c_str()), 0); },
       "dangling", 0027, "dangling", "created", nullptr, 0640},
      {"an existing output, umask 0077",
       [](const Scratch& s) {
         test::writeFile(s.path("kept"), OLD_OUTPUT);
         chmod(s.path("kept").c_str(), 0604);
       },
       "kept", 0077, nullptr, "kept", "kept", 0604},
      {"a new output, umask 0027", [](const Scratch&) {},
       "new-027", 0027, nullptr, "new-027", nullptr, 0640},
      {"a new output, umask 0000", [](const Scratch&) {},
       "new-000", 0000, nullptr, "new-000", nullptr, 0666},
  };
  // clang-format on
  auto statusOf = [](const std::string& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status;
  };
  const test::Layout mtSafe = test::loadLayout("mt_safe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Scratch s;
    ASSERT_NO_FATAL_FAILURE(c.setup(s));
    ino_t before = c.replaced != nullptr ? statusOf(s.path(c.replaced)).st_ino : 0;
    int mask = c.umask;
    int status = test::finishProcess(start({"-n", c.output}, s.work, [mask] {
      if (mask >= 0) umask(static_cast<mode_t>(mask));
    }));
    ASSERT_TRUE(WIFEXITED(status)) << std::hex << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (c.staysLink != nullptr) {
      EXPECT_TRUE(S_ISLNK(statusOf(s.path(c.staysLink)).st_mode));
    }
    EXPECT_TRUE(test::matchesLayout(test::readFile(s.path(c.written)), mtSafe));
    if (c.replaced != nullptr) {
      EXPECT_NE(statusOf(s.path(c.replaced)).st_ino, before) << "written in place";
    }
    if (c.mode >= 0) {
      mode_t mode = statusOf(s.path(c.written)).st_mode & 07777;
      EXPECT_EQ(mode, static_cast<mode_t>(c.mode)) << std::oct << mode;
    }
    EXPECT_FALSE(hasTemporary(s.work));
  }
}

// The modes a replacement gives: a replaced file keeps its sticky bit with
// its permission bits, and the temporary that replaces it is private from
// the moment it exists, since a file of 0600 could be opened by others
// before it took the old file's bits.
TEST(AtomicOutput, TheModesAFileIsMadeWith) {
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
