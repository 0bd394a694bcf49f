#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/files/files.h"

namespace {

TEST(Clock, VirtualSleepsAdvanceInstantlyAndAreRecorded) {
  platform::UseVirtualClock(1000);
  platform::SleepMs(4000);
  platform::SleepUs(0);
  platform::SleepUntilUs(500);  // in the past: returns at once
  EXPECT_EQ(platform::NowUs(), 1000 + 4000000);
  ASSERT_EQ(platform::VirtualSleeps().size(), 3u);
  EXPECT_EQ(platform::VirtualSleeps()[0], 4000000);
  EXPECT_EQ(platform::VirtualSleeps()[1], 0);
  platform::VirtualAdvanceToUs(10);  // never backwards
  EXPECT_EQ(platform::NowUs(), 4001000);
  platform::UseRealClock();
}

TEST(Clock, RealClockSleepsAtLeastTheTime) {
  platform::UseRealClock();
  int64_t t0 = platform::NowUs();
  platform::SleepUs(2000);
  EXPECT_GE(platform::NowUs() - t0, 2000);
}

struct MaskCase {
  const char* mask;
  const char* name;
  bool match;
};

TEST(Files, DosMasksMatchCaseInsensitively) {
  const MaskCase cases[] = {
      {"*.bas", "PROG.BAS", true}, {"*.bas", "prog.bas", true}, {"*.bas", "prog.bak", false},
      {"*.*", "README", true},     {"A?C", "abc", true},        {"A?C", "abcd", false},
      {"*.VLK", ".VLK", true},     {"W*.VLK", "WORK.VLK", true},
  };
  for (const MaskCase& c : cases)
    EXPECT_EQ(platform::MatchMask(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

TEST(Files, AtomicWriteReplacesAndFailureKeepsOldFile) {
  char tmpl[] = "/tmp/vkfilesXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, err, got;
  std::string f = platform::JoinPath(dir, "A.TXT");
  ASSERT_TRUE(platform::SaveFile(f, "old", err)) << err;
  ASSERT_TRUE(platform::SaveFile(f, "new\r\n", err)) << err;
  ASSERT_TRUE(platform::ReadFileBytes(f, got, err));
  EXPECT_EQ(got, "new\r\n");
  // A target inside a missing directory fails with the path in the message.
  EXPECT_FALSE(platform::SaveFile(dir + "/nodir/B.TXT", "x", err));
  EXPECT_NE(err.find("nodir/B.TXT"), std::string::npos);
  std::vector<platform::DirEntry> list;
  ASSERT_TRUE(platform::ListDirectory(dir, "*.*", true, list, err));
  ASSERT_EQ(list.size(), 2u);  // ".." and A.TXT, no temporary left behind
  EXPECT_EQ(list[1].name, "A.TXT");
  EXPECT_FALSE(platform::ReadFileBytes(dir + "/missing", got, err));
  EXPECT_NE(err.find("No such file"), std::string::npos);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace

namespace {

TEST(Files, AtomicWriteRefusesDevicesAndWritesThroughLinks) {
  char tmpl[] = "/tmp/vkfilesXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, err, got;
  // A device is never replaced by a regular file.
  EXPECT_FALSE(platform::SaveFile("/dev/null", "x", err));
  EXPECT_NE(err.find("/dev/null: not a regular file"), std::string::npos) << err;
  EXPECT_FALSE(platform::FileExists("/dev/null"));  // still not a regular file
  EXPECT_FALSE(platform::SaveFile(dir, "x", err));  // nor a directory
  // A link keeps pointing at its file, which gets the new content.
  std::string target = dir + "/REAL.VLK", link = dir + "/LINK.VLK";
  ASSERT_TRUE(platform::SaveFile(target, "old", err)) << err;
  ASSERT_EQ(std::system(("ln -s REAL.VLK " + link).c_str()), 0);
  ASSERT_TRUE(platform::SaveFile(link, "new", err)) << err;
  ASSERT_TRUE(platform::ReadFileBytes(target, got, err));
  EXPECT_EQ(got, "new");
  EXPECT_EQ(std::system(("test -L " + link).c_str()), 0);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
