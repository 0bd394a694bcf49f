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
    const platform::KeyStroke first = ReadEditKey();
    EXPECT_EQ(first.ch, r.result) << "scan " << int(r.scan);
    EXPECT_EQ(first.scan, r.scan);  // the key it came from, also for a 0
    EXPECT_FALSE(first.literal);
    if (r.followUp) {
      ASSERT_EQ(Keys().pendingKeys.size(), 1u) << "scan " << int(r.scan);
      EXPECT_EQ(uint8_t(Keys().pendingKeys[0]), r.followUp);
      const platform::KeyStroke queued = ReadEditKey();
      EXPECT_EQ(queued.ch, r.followUp);
      EXPECT_EQ(queued.scan, 0);  // a code from the queue stands for no key of its own
    }
    EXPECT_TRUE(Keys().pendingKeys.empty()) << "scan " << int(r.scan);
  }
}

TEST_F(KeysTest, HomeFollowUpGoesToTheNextReader) {
  platform::ScriptExtended(platform::scan::kHome);
  platform::ScriptText("x");
  EXPECT_EQ(ReadEditKey().ch, 0x11);
  // A reader that takes one key stops here; the ^S waits for whoever reads next, ahead
  // of the typed x.
  EXPECT_EQ(ReadEditKey().ch, 0x13);
  EXPECT_EQ(ReadEditKey().ch, 'x');
}

TEST_F(KeysTest, CtrlEndThenUp) {
  platform::ScriptExtended(platform::scan::kCtrlEnd);
  platform::ScriptExtended(platform::scan::kUp);
  EXPECT_EQ(ReadEditKey().ch, 0x11);
  EXPECT_EQ(ReadEditKey().ch, 0x18);
  EXPECT_EQ(ReadEditKey().ch, 0x05);
}

TEST_F(KeysTest, ZeroWithoutSecondCodeIsPlainZero) {
  // A ring key with character 0 and no scan code still reads as 0 and then 0: the scan
  // code 0 is not in the table, so it comes back as the queued code.
  platform::ScriptKey(0, 0);
  EXPECT_EQ(ReadEditKey().ch, 0);
  ASSERT_EQ(Keys().pendingKeys.size(), 1u);
  EXPECT_EQ(Keys().pendingKeys[0], '\0');
  EXPECT_EQ(ReadEditKey().ch, 0);
}

TEST_F(KeysTest, InjectedKeysAreTranslatedLikeTypedOnes) {
  platform::ScriptText("z");
  platform::PushKey(0, platform::scan::kLeft);  // e.g. from the mouse adapter
  platform::PushKey(13, 0);
  EXPECT_EQ(ReadEditKey().ch, 0x13);
  EXPECT_EQ(ReadEditKey().ch, 13);
  EXPECT_EQ(ReadEditKey().ch, 'z');
}

TEST_F(KeysTest, ClearPendingKeysDropsTheQueue) {
  platform::ScriptExtended(platform::scan::kEnd);
  EXPECT_EQ(ReadEditKey().ch, 0x11);
  ClearPendingKeys();
  platform::ScriptText("q");
  EXPECT_EQ(ReadEditKey().ch, 'q');
}

TEST_F(KeysTest, TheLiteralMarkComesWithTheKey) {
  // A pasted left arrow (1Bh) and bullet (07h), then the same codes typed.
  platform::ScriptKeys({{0x1B, 0, true}, {0x07, 0, true}, {0x1B, 0, false}, {0x07, 0, false}});
  const bool expected[] = {true, true, false, false};
  for (bool literal : expected) {
    const platform::KeyStroke k = ReadEditKey();
    EXPECT_EQ(k.literal, literal);
    EXPECT_EQ(platform::IsLiteralControl(k), literal);
  }
}
