#include "fixture.h"

using namespace tuikit;
using tktest::ToolkitTest;

class KeysTest : public ToolkitTest {};

TEST_F(KeysTest, TranslationTable) {
  struct Row {
    uint8_t scan, result, followUp;
  };
  const Row rows[] = {
      {0x48, 0x05, 0},    {0x50, 0x18, 0},    {0x4B, 0x13, 0},    {0x4D, 0x04, 0},
      {0x49, 0x12, 0},    {0x51, 0x03, 0},    {0x52, 0x16, 0},    {0x53, 0x07, 0},
      {0x73, 0x01, 0},    {0x74, 0x06, 0},    {0x47, 0x11, 0x13}, {0x4F, 0x11, 0x04},
      {0x84, 0x11, 0x12}, {0x76, 0x11, 0x03}, {0x77, 0x11, 0x05}, {0x75, 0x11, 0x18},
      {0x3B, 0x00, 0x3B}, {0x44, 0x00, 0x44}, {0x3C, 0x00, 0x3C},
  };
  for (const Row& r : rows) {
    platform::ScriptExtended(r.scan);
    EXPECT_EQ(ReadEditKey(), r.result) << "scan " << int(r.scan);
    EXPECT_EQ(LastKey(), r.result);
    if (r.followUp) {
      ASSERT_EQ(PendingKeys().size(), 1u) << "scan " << int(r.scan);
      EXPECT_EQ(uint8_t(PendingKeys()[0]), r.followUp);
      EXPECT_EQ(ReadEditKey(), r.followUp);
      EXPECT_EQ(LastKey(), r.followUp);  // also when the code came from the queue
    }
    EXPECT_TRUE(PendingKeys().empty()) << "scan " << int(r.scan);
  }
}

TEST_F(KeysTest, HomeFollowUpGoesToTheNextReader) {
  platform::ScriptExtended(platform::scan::kHome);
  platform::ScriptText("x");
  EXPECT_EQ(ReadEditKey(), 0x11);
  // A reader that takes one key stops here; the ^S waits for whoever reads next, ahead
  // of the typed x.
  EXPECT_EQ(ReadEditKey(), 0x13);
  EXPECT_EQ(ReadEditKey(), 'x');
}

TEST_F(KeysTest, CtrlEndThenUp) {
  platform::ScriptExtended(platform::scan::kCtrlEnd);
  platform::ScriptExtended(platform::scan::kUp);
  EXPECT_EQ(ReadEditKey(), 0x11);
  EXPECT_EQ(ReadEditKey(), 0x18);
  EXPECT_EQ(ReadEditKey(), 0x05);
}

TEST_F(KeysTest, ZeroWithoutSecondCodeIsPlainZero) {
  // A ring key with character 0 and no scan code still reads as 0 and then 0: the scan
  // code 0 is not in the table, so it comes back as the queued code.
  platform::ScriptKey(0, 0);
  EXPECT_EQ(ReadEditKey(), 0);
  ASSERT_EQ(PendingKeys().size(), 1u);
  EXPECT_EQ(PendingKeys()[0], '\0');
  EXPECT_EQ(ReadEditKey(), 0);
}

TEST_F(KeysTest, InjectedKeysAreTranslatedLikeTypedOnes) {
  platform::ScriptText("z");
  platform::PushKey(0, platform::scan::kLeft);  // e.g. from the mouse adapter
  platform::PushKey(13, 0);
  EXPECT_EQ(ReadEditKey(), 0x13);
  EXPECT_EQ(ReadEditKey(), 13);
  EXPECT_EQ(ReadEditKey(), 'z');
}

TEST_F(KeysTest, ClearPendingKeysDropsTheQueue) {
  platform::ScriptExtended(platform::scan::kEnd);
  EXPECT_EQ(ReadEditKey(), 0x11);
  ClearPendingKeys();
  platform::ScriptText("q");
  EXPECT_EQ(ReadEditKey(), 'q');
}
