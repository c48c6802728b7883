// What a run may replace as the user it runs as: root keeps the old file's
// owner and group, never setuid or setgid; an unprivileged run is held to
// what the plain open would allow; another user's link in a sticky directory
// is not followed. The cases that need root, or another user, skip saying so.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/replacement_runs.h"
#include "test_support.h"

namespace qorven {
namespace {

using namespace atomic_output;

// An output right under the root directory: its directory is "/", not the
// empty name before the slash. Needs root to write there; the file is
// removed however the test ends.
TEST(AtomicOutput, AnOutputUnderTheRootDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "writing in / needs root";
  const std::string name = "qorven-root-test-" + std::to_string(getpid()) + ".xdc";
  const std::string out = "/" + name;
  struct Removal {
    std::string path;
    ~Removal() { unlink(path.c_str()); }
  } removal{out};
  for (const char* label : {"new", "replaced"}) {
    SCOPED_TRACE(label);
    test::RunResult run = test::runInProcess({"-n", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
  }
  // Only this run's own: other runs of the suite may share the directory.
  for (const std::string& entry : entries("/")) {
    EXPECT_EQ(entry.find("." + name + ".qorven-"), std::string::npos) << entry;
  }
}

// The user the cases of an unprivileged run run as: nobody, when the suite
// runs as root, or the suite's own user.
uid_t unprivilegedUser() { return geteuid() == 0 ? 65534 : geteuid(); }
gid_t unprivilegedGroup() { return geteuid() == 0 ? 65534 : getegid(); }

// In a child about to run qorven: become that user.
void becomeUnprivileged() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
}

// Whether that user can start the built qorven: a build tree below a folder
// that refuses others (a mktemp -d, say) keeps it out.
bool unprivilegedCanRunQorven() {
  pid_t child = fork();
  if (child == 0) {
    becomeUnprivileged();
    _exit(access(QORVEN_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// What a run may replace, as the plain open would have opened it: an
// output the runner may not write is refused with the system's message and
// left alone; a writable file in a directory that takes no new file is
// written in place, and so is a writable file of another user's, whose
// owner the runner cannot give a replacement. Each runs as an unprivileged
// user, as root too.
TEST(AtomicOutput, WhatAnUnprivilegedRunMayReplace) {
  struct Case {
    const char* label;
    mode_t fileMode;
    bool ownedByRunner;
    mode_t directoryMode;
    int status;
    const char* err;  // after "<output>: "
    bool inPlace;     // the same file, with the new bytes
  };
  const Case cases[] = {
      {"a read-only output", 0444, true, 0777, 1, "Permission denied\n", false},
      {"a directory that takes no new file", 0644, true, 0555, 0, "", true},
      {"a read-only output in such a directory", 0444, true, 0555, 1, "Permission denied\n", false},
      {"another user's writable file", 0666, false, 0777, 0, "", true},
  };
  if (!unprivilegedCanRunQorven()) {
    GTEST_SKIP() << "user " << unprivilegedUser() << " cannot reach " << QORVEN_BINARY;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Without root the suite cannot make a file that another user owns.
    if (!c.ownedByRunner && geteuid() != 0) continue;
    Scratch s;
    chmod(s.dir.root.c_str(), 0755);
    std::string out = s.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    if (c.ownedByRunner) {
      ASSERT_EQ(chown(out.c_str(), unprivilegedUser(), unprivilegedGroup()), 0);
    }
    ASSERT_EQ(chmod(out.c_str(), c.fileMode), 0);
    ASSERT_EQ(chown(s.work.c_str(), unprivilegedUser(), unprivilegedGroup()), 0);
    ASSERT_EQ(chmod(s.work.c_str(), c.directoryMode), 0);
    struct stat before {};
    stat(out.c_str(), &before);
    test::writeFile(s.dir.path("stdout"), "");
    int status = test::finishProcess(
        start({"-n", "out.xdc"}, s.work, becomeUnprivileged, s.dir.path("stdout")));
    chmod(s.work.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    test::Bytes err = test::readFile(s.dir.path("stderr"));
    EXPECT_EQ(std::string(err.begin(), err.end()),
              c.err[0] == '\0' ? "" : "out.xdc: " + std::string(c.err));
    struct stat after {};
    stat(out.c_str(), &after);
    if (c.status == 0) {
      EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
      EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
    } else {
      EXPECT_EQ(test::readFile(out), test::toBytes(OLD_OUTPUT));
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_FALSE(hasTemporary(s.work));
  }
}

// As root, a replacement keeps the old file's owner and group, however
// unprivileged, and its permission bits, but never setuid or setgid; a
// read-only file is replaced, as the plain open would open it.
TEST(AtomicOutput, WhatARootRunKeepsAndDrops) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  struct Case {
    mode_t before;
    mode_t after;
    uid_t owner;
    gid_t group;
  };
  // The last: the run's own user, another group, which the group alone must
  // carry over.
  const Case cases[] = {{04755, 0755, 65534, 65534}, {02750, 0750, 65534, 65534},
                        {06777, 0777, 65534, 65534}, {0444, 0444, 65534, 65534},
                        {0640, 0640, 65534, 65534},  {0640, 0640, 0, 65534}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    SCOPED_TRACE(c.owner);
    test::TempDir dir;
    std::string out = dir.path("out.xdc");
    test::writeFile(out, OLD_OUTPUT);
    ASSERT_EQ(chown(out.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(out.c_str(), c.before), 0);
    struct stat before {};
    stat(out.c_str(), &before);
    test::RunResult run = test::runInProcess({"-n", out});
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat after {};
    stat(out.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_EQ(after.st_mode & 07777, c.after);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
  }
}

// The kernel's own rules resolve the output: in a sticky, world-writable
// directory a link that another user owns is not followed by root, so such a
// user cannot aim root's run at a file of root's.
TEST(AtomicOutput, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "the case needs root and another user";
  test::Bytes setting = test::readFile("/proc/sys/fs/protected_symlinks");
  if (setting.empty() || setting[0] != '1') GTEST_SKIP() << "fs.protected_symlinks is off";
  test::TempDir dir;
  std::string sticky = dir.path("tmp");
  ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir.root.c_str(), 0755), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  std::string precious = dir.path("precious");
  test::writeFile(precious, OLD_OUTPUT);
  std::string out = sticky + "/out.xdc";
  ASSERT_EQ(symlink(precious.c_str(), out.c_str()), 0);
  ASSERT_EQ(lchown(out.c_str(), 65534, 65534), 0);
  test::RunResult run = test::runInProcess({"-n", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, out + ": Permission denied\n");
  EXPECT_EQ(test::readFile(precious), test::toBytes(OLD_OUTPUT));
  EXPECT_FALSE(hasTemporary(sticky));
}

}  // namespace
}  // namespace qorven
