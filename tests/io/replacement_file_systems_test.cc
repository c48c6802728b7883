// What the file system refuses at the output path: a temporary that cannot
// be made or prepared, a full disk, an output that cannot be examined, long
// names; and where no temporary can take the output's place (an append-only
// directory, a bind mount), the file written in place.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/fault_plan.h"
#include "io/replacement_runs.h"
#include "test_support.h"

namespace qorven {
namespace {

using namespace atomic_output;

// The temporary's name stays within the limit for one name, whatever the
// output's: a name of 241 to 255 bytes once could not be replaced at all.
TEST(AtomicOutput, LongNamesAreReplaced) {
  for (std::size_t length : {240u, 241u, 254u, 255u}) {
    SCOPED_TRACE(length);
    test::TempDir dir;
    std::string out = dir.path(std::string(length, 'n'));
    test::writeFile(out, OLD_OUTPUT);
    struct stat before {};
    stat(out.c_str(), &before);
    EXPECT_EQ(test::runInProcess({"-n", out}).status, 0);
    struct stat after {};
    stat(out.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
    EXPECT_FALSE(hasTemporary(dir.root));
  }
}

// A temporary that cannot be made, or not given the old file's attributes,
// fails the run with the reason and leaves the old output byte for byte, and
// a new output is not created at all; only a directory that refuses new
// files by permission still has a writable old file written in place.
TEST(AtomicOutput, ATemporaryOrAnError) {
  struct Case {
    // The setup: an older output at the path, or none.
    bool existing;
    // The action: the fault of the temporary's making or preparing.
    int temporaryError;
    int prepareError;
    // Expected: the run's error line after "<output>: ", empty for a file
    // written in place.
    const char* err;
  };
  const Case cases[] = {
      {true, ENOSPC, 0, "No space left on device"},
      {true, EDQUOT, 0, "Disk quota exceeded"},
      {true, EIO, 0, "Input/output error"},
      {true, EMFILE, 0, "Too many open files"},
      {true, EINTR, 0, "Interrupted system call"},
      {true, ENAMETOOLONG, 0, "File name too long"},
      {true, 0, EIO, "Input/output error"},
      {true, 0, EPERM, "Operation not permitted"},
      {true, 0, ENOTSUP, "Operation not supported"},
      {true, EACCES, 0, ""},
      {true, EPERM, 0, ""},
      {true, EROFS, 0, ""},
      {false, ENOSPC, 0, "No space left on device"},
      {false, EACCES, 0, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strerror(c.temporaryError != 0 ? c.temporaryError : c.prepareError));
    SCOPED_TRACE(c.temporaryError != 0 ? "making the temporary" : "preparing it");
    SCOPED_TRACE(c.existing ? "an existing output" : "a new output");
    test::TempDir dir;
    std::string out = dir.path("out.xdc");
    if (c.existing) test::writeFile(out, OLD_OUTPUT);
    struct stat before {};
    stat(out.c_str(), &before);
    IoFaultPlan plan;
    plan.replacement.temporaryError = c.temporaryError;
    plan.replacement.prepareError = c.prepareError;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", out});
    if (!c.existing) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, out + ": " + c.err + "\n");
      EXPECT_TRUE(std::filesystem::is_empty(dir.root));
      continue;
    }
    struct stat after {};
    stat(out.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (c.err[0] == '\0') {
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(test::matchesLayout(test::readFile(out), test::loadLayout("mt_safe")));
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, out + ": " + c.err + "\n");
      EXPECT_EQ(test::readFile(out), test::toBytes(OLD_OUTPUT));
    }
    EXPECT_FALSE(hasTemporary(dir.root));
  }
}

TEST(AtomicOutput, AnOutputThatCannotBeExaminedIsReported) {
  test::TempDir dir;
  test::writeFile(dir.path("in.txt"), "FooApi\n");
  test::writeFile(dir.path("out"), OLD_OUTPUT);
  IoFaultPlan plan;
  plan.failPathIdentity = true;
  ScopedIoFaultPlan faults(plan);
  for (const char* mode : {"-f", "-d"}) {
    SCOPED_TRACE(mode);
    test::RunResult run = test::runInProcess({mode, dir.path("in.txt"), dir.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.path("out") + ": Input/output error\n");
    EXPECT_EQ(test::readFile(dir.path("out")), test::toBytes(OLD_OUTPUT));
  }
}

TEST(AtomicOutput, FullDiskOnASmallFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  Scratch s;
  std::string disk = s.path("disk");
  mkdir(disk.c_str(), 0700);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  }
  test::writeFile(s.path("apis.txt"), bigList(10000));
  test::writeFile(disk + "/out.xdc", OLD_OUTPUT);
  test::RunResult run = test::runInProcess({"-f", s.path("apis.txt"), disk + "/out.xdc"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error writing to output file\n");
  EXPECT_EQ(test::readFile(disk + "/out.xdc"), test::toBytes(OLD_OUTPUT));
  EXPECT_EQ(entries(disk), (std::vector<std::string>{"out.xdc"}));
  umount(disk.c_str());
}

// A small ext4 file system in an image file, loop-mounted for the life of a
// scope (it is unmounted however the scope is left): where a temporary's
// directory can be made append-only. `reason` says why there is none here.
struct LoopExt4 {
  std::string image;
  std::string root;
  std::string reason;
  bool mounted = false;
  explicit LoopExt4(const Scratch& s) : image(s.dir.path("ext4.img")), root(s.path("disk")) {
    if (geteuid() != 0) {
      reason = "loop-mounting a file system needs root";
      return;
    }
    mkdir(root.c_str(), 0700);
    std::string make = "truncate -s 4M '" + image + "' && mkfs.ext4 -q -F '" + image +
                       "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + root +
                       "' >/dev/null 2>&1";
    mounted = std::system(make.c_str()) == 0;
    if (!mounted) reason = "no mkfs.ext4, loop devices or mount here";
  }
  ~LoopExt4() {
    if (mounted && umount(root.c_str()) != 0) umount2(root.c_str(), MNT_DETACH);
  }
  LoopExt4(const LoopExt4&) = delete;
  LoopExt4& operator=(const LoopExt4&) = delete;
};

// Sets or clears the append-only flag of a directory (chattr +a / -a).
bool setAppendOnly(const std::string& directory, bool on) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// An append-only directory takes new files but never gives a name up: no
// temporary could take the output's place there, nor be removed. The run
// finds that out before writing and writes as the plain open would, a new
// output as well as an old one; and where a temporary already made there
// cannot be removed after a failure, the run fails with the reason.
TEST(AtomicOutput, AnAppendOnlyDirectoryIsWrittenInPlace) {
  Scratch s;
  LoopExt4 disk(s);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  std::string dir = disk.root + "/append";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  test::writeFile(dir + "/old.xdc", OLD_OUTPUT);
  if (!setAppendOnly(dir, true)) GTEST_SKIP() << "no append-only flag here: " << strerror(errno);
  for (const char* name : {"old.xdc", "new.xdc"}) {
    SCOPED_TRACE(name);
    test::RunResult run = test::runInProcess({"-n", dir + "/" + name});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(test::matchesLayout(test::readFile(dir + "/" + name), test::loadLayout("mt_safe")));
  }
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"new.xdc", "old.xdc"}));
  {
    SCOPED_TRACE("made append-only as the temporary is made, which then fails");
    ASSERT_TRUE(setAppendOnly(dir, false));
    static std::string flagged;
    static std::string temporary;
    flagged = dir;
    IoFaultPlan plan;
    plan.replacement.beforeTemporary = [](const char* name) {
      temporary = name;
      EXPECT_TRUE(setAppendOnly(flagged, true));
    };
    plan.replacement.prepareError = EIO;
    ScopedIoFaultPlan faults(plan);
    test::RunResult run = test::runInProcess({"-n", dir + "/old.xdc"});
    EXPECT_EQ(run.status, 1);
    // What is left is the temporary, so the line names it.
    EXPECT_EQ(run.err, dir + "/" + temporary + ": " + strerror(EPERM) + "\n");
  }
  EXPECT_TRUE(test::matchesLayout(test::readFile(dir + "/old.xdc"), test::loadLayout("mt_safe")));
  setAppendOnly(dir, false);
  EXPECT_TRUE(hasTemporary(dir)) << "reported, since it could not be removed";
}

// A file bind-mounted over the output: no rename can replace a mount point,
// so the run writes the mounted file in place, as the plain open would,
// instead of writing a whole temporary first to be refused at its rename.
TEST(AtomicOutput, ABindMountedOutputIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  Scratch s;
  test::writeFile(s.dir.path("mounted.xdc"), OLD_OUTPUT);
  test::writeFile(s.path("out.xdc"), "the file under the mount");
  if (mount(s.dir.path("mounted.xdc").c_str(), s.path("out.xdc").c_str(), nullptr, MS_BIND,
            nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here: " << strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{s.path("out.xdc")};
  // A mount point within one file system shows only by its mount id.
  struct statx mounted {};
  if (statx(AT_FDCWD, s.path("out.xdc").c_str(), 0, STATX_MNT_ID, &mounted) != 0 ||
      (mounted.stx_mask & STATX_MNT_ID) == 0 || mounted.stx_mnt_id == 0) {
    GTEST_SKIP() << "no mount ids here (statx)";
  }
  test::RunResult run = test::runInProcess({"-n", s.path("out.xdc")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(test::matchesLayout(test::readFile(s.path("out.xdc")), test::loadLayout("mt_safe")));
  EXPECT_FALSE(hasTemporary(s.work));
}

}  // namespace
}  // namespace qorven
