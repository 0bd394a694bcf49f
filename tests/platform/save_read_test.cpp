// Saving and whole-file reading against the targets users meet: group files, hard
// links, links of their own and of others, write-protected folders, a full disk, and
// inputs that are not files at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/files/files.h"

namespace {

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vksaveXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    chmod(dir.c_str(), 0755);  // other users' parts of the tests must reach into it
  }
  void TearDown() override {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
    std::system(("chmod -R u+w " + dir + " 2>/dev/null; rm -rf " + dir).c_str());
    platform::SetWriteFaultForTest(-1, 0);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string Read(const std::string& name) const {
    std::string bytes, error;
    platform::ReadFileBytes(Path(name), bytes, error);
    return bytes;
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::string error;
    ASSERT_TRUE(platform::SaveFile(Path(name), bytes, error)) << error;
  }
  // Names in the folder other than "." and "..": a leftover temporary shows here.
  std::string Listing(const std::string& sub = "") const {
    std::vector<platform::DirEntry> list;
    std::string error, out;
    platform::ListDirectory(sub.empty() ? dir : Path(sub), "*", true, list, error);
    for (const platform::DirEntry& e : list)
      if (e.name != "..") out += e.name + " ";
    return out;
  }
  struct stat Stat(const std::string& name) const {
    struct stat st{};
    lstat(Path(name).c_str(), &st);
    return st;
  }
  // Runs `body` in a child process as user nobody (with the extra group `group`, if
  // any); true when it returned true.
  static bool AsNobody(const std::function<bool()>& body, gid_t group = gid_t(-1)) {
    struct passwd* pw = getpwnam("nobody");
    if (pw == nullptr) return false;
    pid_t pid = fork();
    if (pid == 0) {
      gid_t groups[1] = {group};
      if (setgroups(group == gid_t(-1) ? 0 : 1, groups) != 0 || setgid(pw->pw_gid) != 0 ||
          setuid(pw->pw_uid) != 0)
        _exit(3);
      _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string dir;
  bool mounted = false;
};

bool Root() { return geteuid() == 0 && getpwnam("nobody") != nullptr; }

TEST_F(SaveTest, NewAndReplacedFilesKeepModeAndLeaveNoTemporary) {
  mode_t um = umask(022);
  Put("NEW.VLK", "one");
  EXPECT_EQ(Stat("NEW.VLK").st_mode & 07777, 0644u);
  chmod(Path("NEW.VLK").c_str(), 0600);
  Put("NEW.VLK", "two\r\n");
  umask(um);
  EXPECT_EQ(Read("NEW.VLK"), "two\r\n");
  EXPECT_EQ(Stat("NEW.VLK").st_mode & 07777, 0600u);
  EXPECT_EQ(Listing(), "NEW.VLK ");
}

TEST_F(SaveTest, HardLinksKeepSharingTheNewContent) {
  Put("A.VLK", "old");
  ASSERT_EQ(link(Path("A.VLK").c_str(), Path("B.VLK").c_str()), 0);
  Put("A.VLK", "new and longer");
  EXPECT_EQ(Read("B.VLK"), "new and longer");
  EXPECT_EQ(Stat("A.VLK").st_ino, Stat("B.VLK").st_ino);
  EXPECT_EQ(Stat("A.VLK").st_nlink, 2u);
  Put("B.VLK", "s");  // shorter: the rest of the old content goes
  EXPECT_EQ(Read("A.VLK"), "s");
  EXPECT_EQ(Listing(), "A.VLK B.VLK ");
}

TEST_F(SaveTest, OwnLinkIsFollowedAndStaysALink) {
  ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
  Put("real/T.VLK", "old");
  ASSERT_EQ(symlink("real/T.VLK", Path("L.VLK").c_str()), 0);
  ASSERT_EQ(symlink("L.VLK", Path("LL.VLK").c_str()), 0);  // a chain of own links
  Put("LL.VLK", "new");
  EXPECT_EQ(Read("real/T.VLK"), "new");
  EXPECT_TRUE(S_ISLNK(Stat("L.VLK").st_mode));
  EXPECT_TRUE(S_ISLNK(Stat("LL.VLK").st_mode));
  // A dangling own link creates the file it names.
  ASSERT_EQ(symlink("real/NEW.VLK", Path("D.VLK").c_str()), 0);
  Put("D.VLK", "made");
  EXPECT_EQ(Read("real/NEW.VLK"), "made");
  EXPECT_EQ(Listing("real"), "NEW.VLK T.VLK ");
}

TEST_F(SaveTest, AForeignLinkInAStickyFolderIsNotFollowed) {
  if (!Root()) GTEST_SKIP() << "needs root and user nobody";
  struct passwd* pw = getpwnam("nobody");
  ASSERT_EQ(mkdir(Path("shared").c_str(), 0), 0);
  chmod(Path("shared").c_str(), 01777);
  Put("victim", "root's own file");
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("shared/OUT.BIN").c_str()), 0);
  ASSERT_EQ(lchown(Path("shared/OUT.BIN").c_str(), pw->pw_uid, pw->pw_gid), 0);
  std::string error;
  EXPECT_FALSE(platform::SaveFile(Path("shared/OUT.BIN"), "planted", error));
  EXPECT_NE(error.find("shared/OUT.BIN: a link another user put in a shared folder"),
            std::string::npos)
      << error;
  EXPECT_EQ(Read("victim"), "root's own file");
  EXPECT_TRUE(S_ISLNK(Stat("shared/OUT.BIN").st_mode));
  // The same folder's own files save normally.
  Put("shared/MINE.BIN", "x");
  EXPECT_EQ(Read("shared/MINE.BIN"), "x");
}

TEST_F(SaveTest, AGroupFileKeepsItsGroupWhenAMemberSavesIt) {
  if (!Root()) GTEST_SKIP() << "needs root and user nobody";
  struct group* gr = getgrnam("users");
  if (gr == nullptr) GTEST_SKIP() << "no group users";
  struct passwd* pw = getpwnam("nobody");
  gid_t users = gr->gr_gid;
  Put("G.BAS", "10 PRINT 1");
  ASSERT_EQ(chown(Path("G.BAS").c_str(), pw->pw_uid, users), 0);
  ASSERT_EQ(chmod(Path("G.BAS").c_str(), 0664), 0);
  chmod(dir.c_str(), 0777);
  std::string path = Path("G.BAS");
  EXPECT_TRUE(AsNobody([&] {
    std::string error;
    return platform::SaveFile(path, "20 PRINT 2", error);
  }, users));
  EXPECT_EQ(Read("G.BAS"), "20 PRINT 2");
  EXPECT_EQ(Stat("G.BAS").st_uid, pw->pw_uid);
  EXPECT_EQ(Stat("G.BAS").st_gid, users);
  EXPECT_EQ(Stat("G.BAS").st_mode & 07777, 0664u);
  EXPECT_EQ(Listing(), "G.BAS ");
}

TEST_F(SaveTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
  if (!Root()) GTEST_SKIP() << "needs root and user nobody";
  struct passwd* pw = getpwnam("nobody");
  Put("F2.BAS", "10 REM old");
  ASSERT_EQ(chown(Path("F2.BAS").c_str(), pw->pw_uid, pw->pw_gid), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  std::string path = Path("F2.BAS");
  EXPECT_TRUE(AsNobody([&] {
    std::string error;
    return platform::SaveFile(path, "10 REM new, longer", error);
  }));
  EXPECT_EQ(Read("F2.BAS"), "10 REM new, longer");
  EXPECT_EQ(Stat("F2.BAS").st_uid, pw->pw_uid);
  // A new file there cannot be made, and says why.
  std::string newPath = Path("NEW.BAS"), reason;
  EXPECT_FALSE(AsNobody([&] {
    std::string error;
    bool ok = platform::SaveFile(newPath, "x", error);
    return ok || error.find("NEW.BAS: Permission denied") == std::string::npos;
  }));
  EXPECT_EQ(Listing(), "F2.BAS ");
}

TEST_F(SaveTest, AFailedWriteKeepsTheOldContentOnEveryPath) {
  // Replacing (a temporary copy) and writing in place (a hard-linked file) both fail
  // half-way through the new bytes; the old file must be whole and nothing left over.
  Put("R.VLK", "old replaced");
  Put("H.VLK", "old in place");
  ASSERT_EQ(link(Path("H.VLK").c_str(), Path("H2.VLK").c_str()), 0);
  for (const char* name : {"R.VLK", "H.VLK"}) {
    platform::SetWriteFaultForTest(5, ENOSPC);
    std::string error;
    EXPECT_FALSE(platform::SaveFile(Path(name), std::string(100000, 'n'), error)) << name;
    platform::SetWriteFaultForTest(-1, 0);
    EXPECT_NE(error.find(std::string(name) + ": No space left on device"), std::string::npos)
        << error;
  }
  EXPECT_EQ(Read("R.VLK"), "old replaced");
  EXPECT_EQ(Read("H2.VLK"), "old in place");
  EXPECT_EQ(Listing(), "H.VLK H2.VLK R.VLK ");
}

TEST_F(SaveTest, AFullFileSystemKeepsTheOldContent) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount tmpfs here: " << strerror(errno);
  mounted = true;
  Put("R.VLK", "old replaced");
  Put("H.VLK", "old in place");
  ASSERT_EQ(link(Path("H.VLK").c_str(), Path("H2.VLK").c_str()), 0);
  for (const char* name : {"R.VLK", "H.VLK"}) {
    std::string error;
    EXPECT_FALSE(platform::SaveFile(Path(name), std::string(200000, 'n'), error)) << name;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  }
  EXPECT_EQ(Read("R.VLK"), "old replaced");
  EXPECT_EQ(Read("H2.VLK"), "old in place");
  EXPECT_EQ(Listing(), "H.VLK H2.VLK R.VLK ");
  Put("R.VLK", "fits");  // and the disk is usable again
  EXPECT_EQ(Read("R.VLK"), "fits");
}

TEST_F(SaveTest, NonRegularTargetsAreRefused) {
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Path("DIR").c_str(), 0755), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {Path("FIFO"), "FIFO: not a regular file"},
      {Path("DIR"), "DIR: is a directory"},
      {"/dev/null", "/dev/null: not a regular file"},
      {Path("nodir/B.TXT"), "nodir/B.TXT: No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string error, checkError;
    EXPECT_FALSE(platform::SaveFile(c.path, "x", error)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(platform::CheckSaveTarget(c.path, checkError)) << c.path;
  }
  EXPECT_TRUE(S_ISFIFO(Stat("FIFO").st_mode));
}

TEST_F(SaveTest, AWriteProtectedFileIsRefusedAndKept) {
  // A 0444 file of the user's own in a folder the user may write: a copy renamed over
  // it would succeed, but the protection must hold, as for a plain open for writing.
  std::string error;
  EXPECT_TRUE(platform::CheckSaveTarget(Path("NEW.BIN"), error)) << error;
  Put("RO.BIN", "old");
  chmod(Path("RO.BIN").c_str(), 0444);
  const std::string path = Path("RO.BIN");
  auto bothRefuse = [path] {
    std::string saveError, checkError;
    bool saved = platform::SaveFile(path, "new", saveError);
    bool passed = platform::CheckSaveTarget(path, checkError);
    return !saved && !passed && saveError.find("RO.BIN: Permission denied") != std::string::npos &&
           checkError.find("RO.BIN: Permission denied") != std::string::npos;
  };
  if (Root()) {
    // Root may write anything: the user who meets this is another one.
    struct passwd* pw = getpwnam("nobody");
    ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
    chmod(dir.c_str(), 0777);
    EXPECT_TRUE(AsNobody(bothRefuse));
  } else {
    EXPECT_TRUE(bothRefuse());
  }
  EXPECT_EQ(Read("RO.BIN"), "old");
  EXPECT_EQ(Stat("RO.BIN").st_mode & 07777, 0444u);
  EXPECT_EQ(Listing(), "RO.BIN ");
}

TEST_F(SaveTest, PartFilesAreMadeNewAndNeverWrittenThroughALink) {
  Put("victim", "keep me");
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("X.part").c_str()), 0);
  std::string error;
  int fd = platform::CreatePartFile(Path("X.part"), error);
  ASSERT_GE(fd, 0) << error;
  ASSERT_TRUE(platform::AppendPartFile(fd, Path("X.part"), "ab", 2, error));
  EXPECT_EQ(Read("X.part"), "ab");  // on disk at once, no buffer in between
  close(fd);
  EXPECT_EQ(Read("victim"), "keep me");
  EXPECT_TRUE(S_ISREG(Stat("X.part").st_mode));
}

// ---- whole-file reads ----------------------------------------------------------

// A save that does not wait for the disk (velkoc's image) is put in place the same way:
// mode kept, hard links kept, nothing left over, and a failed write leaves the old file.
TEST_F(SaveTest, AnUnflushedSaveReplacesAsWholeAsAFlushedOne) {
  const auto save = [&](const std::string& name, const std::string& bytes, std::string& error) {
    return platform::SaveFile(Path(name), bytes, error, platform::SaveSync::kUnflushed);
  };
  std::string error;
  ASSERT_TRUE(save("P.BIN", "first", error)) << error;
  chmod(Path("P.BIN").c_str(), 0640);
  ASSERT_TRUE(save("P.BIN", "second image", error)) << error;
  EXPECT_EQ(Read("P.BIN"), "second image");
  EXPECT_EQ(Stat("P.BIN").st_mode & 07777, 0640u);
  Put("L.BIN", "linked");
  ASSERT_EQ(link(Path("L.BIN").c_str(), Path("L2.BIN").c_str()), 0);
  ASSERT_TRUE(save("L.BIN", "both names", error)) << error;
  EXPECT_EQ(Read("L2.BIN"), "both names");
  platform::SetWriteFaultForTest(3, ENOSPC);
  EXPECT_FALSE(save("P.BIN", std::string(5000, 'n'), error));
  platform::SetWriteFaultForTest(-1, 0);
  EXPECT_NE(error.find("P.BIN: No space left on device"), std::string::npos) << error;
  EXPECT_EQ(Read("P.BIN"), "second image");
  EXPECT_EQ(Listing(), "L.BIN L2.BIN P.BIN ");
  ASSERT_EQ(mkdir(Path("D").c_str(), 0755), 0);
  EXPECT_FALSE(save("D", "x", error));
  EXPECT_NE(error.find("D: is a directory"), std::string::npos) << error;
}

// The size a file has at its open only tells how much to expect: a file whose size says
// nothing (the kernel's files read 0) is read whole, or to the limit.
TEST_F(SaveTest, ReadsTakeWhatTheFileHoldsWhateverItsSizeSaid) {
  std::string bytes, error;
  ASSERT_TRUE(platform::ReadFileBytes("/proc/self/status", bytes, error)) << error;
  EXPECT_NE(bytes.find("VmRSS"), std::string::npos);
  EXPECT_EQ(bytes.back(), '\n');
  std::string start;
  ASSERT_TRUE(platform::ReadFileStart("/proc/self/status", 10, start, error)) << error;
  EXPECT_EQ(start, bytes.substr(0, 10));
  EXPECT_FALSE(platform::ReadFileBytes("/proc/self/status", bytes, error, 10));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  Put("EXACT", std::string(70000, 'e'));
  ASSERT_TRUE(platform::ReadFileBytes(Path("EXACT"), bytes, error, 70000)) << error;
  EXPECT_EQ(bytes, std::string(70000, 'e'));
  Put("EMPTY", "");
  ASSERT_TRUE(platform::ReadFileStart(Path("EMPTY"), 100, bytes, error)) << error;
  EXPECT_TRUE(bytes.empty());
}

TEST_F(SaveTest, ReadsRefuseWhatIsNoFileOrTooLarge) {
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);  // no writer: a plain read would hang
  ASSERT_EQ(mkdir(Path("DIR").c_str(), 0755), 0);
  int fd = open(Path("HUGE").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, int64_t(1) << 40), 0);  // sparse: 1 TiB that costs no disk
  close(fd);
  Put("SMALL", "12345");
  const struct {
    std::string path;
    int64_t limit;
    const char* reason;
  } cases[] = {
      {Path("FIFO"), 1000, "FIFO: not a regular file"},
      {"/dev/zero", 1000, "/dev/zero: not a regular file"},
      {Path("DIR"), 1000, "DIR: Is a directory"},
      {Path("HUGE"), platform::kDefaultReadLimit, "HUGE: too large (1099511627776 bytes"},
      {Path("SMALL"), 4, "SMALL: too large (5 bytes, at most 4)"},
  };
  for (const auto& c : cases) {
    std::string bytes, error;
    EXPECT_FALSE(platform::ReadFileBytes(c.path, bytes, error, c.limit)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(bytes.empty());
  }
  std::string bytes, error;
  EXPECT_TRUE(platform::ReadFileBytes(Path("SMALL"), bytes, error, 5)) << error;
  EXPECT_EQ(bytes, "12345");
  EXPECT_TRUE(platform::ReadFileStart(Path("HUGE"), 2048, bytes, error)) << error;
  EXPECT_EQ(bytes.size(), 2048u);
  EXPECT_FALSE(platform::ReadFileStart(Path("FIFO"), 2048, bytes, error));
}

}  // namespace
