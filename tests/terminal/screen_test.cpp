/*
 * Checks the code page 437 tables, the layout of the screen's cell buffer and the mouse counters.
 * The table test needs no fixture, while the screen and mouse tests rely on its fresh state. Mouse
 * input is fed in as reports and read back as totals, and reading a total clears it, so the order
 * of feeds and reads matters.
 */
#include <set>

#include "fixture.h"

using termtest::VirtualTerminalTest;

TEST(Cp437, EveryCodeHasItsOwnGlyphAndRoundTrips) {
  std::set<char32_t> seen;
  // Starts at 1 because code 0 shows as a blank, U+0020, and would clash with code 32.
  for (int c = 1; c < 256; ++c) {
    char32_t u = platform::Cp437ToUnicode(uint8_t(c));
    EXPECT_TRUE(seen.insert(u).second) << "code " << c << " shares its glyph";
    uint8_t back = 0;
    if (c < 32 || c == 127) continue;  // control codes: typed keys, not folded glyphs
    EXPECT_TRUE(platform::UnicodeToCp437(u, back)) << c;
    EXPECT_EQ(back, c);
  }
  struct Row {
    uint8_t code;
    char32_t unicode;
  };
  const Row rows[] = {{0xC9, 0x2554}, {0xCD, 0x2550}, {0xBA, 0x2551}, {0xC4, 0x2500},
                      {0xDA, 0x250C}, {0x84, 0x00E4}, {0xE1, 0x00DF}, {0x15, 0x00A7},
                      {0xB0, 0x2591}, {0xDB, 0x2588}, {0x01, 0x263A}, {0x00, 0x0020}};
  for (const Row& r : rows) EXPECT_EQ(platform::Cp437ToUnicode(r.code), r.unicode) << int(r.code);
  EXPECT_EQ(platform::Utf8ToCp437(platform::Cp437ToUtf8("Gr\x81\xE1" "e \xC9\xCD\xBB")),
            "Gr\x81\xE1" "e \xC9\xCD\xBB");
}

class ScreenTest : public VirtualTerminalTest {};

TEST_F(ScreenTest, CellsAreCharacterThenAttributeRowByRow) {
  platform::PutCell(3, 2, 'Q', 0x4E);
  // Column 3 of row 2 is cell 80 + 2 = 82 counted from 0, at two bytes a cell: the character is at
  // 164, its attribute at 165.
  EXPECT_EQ(platform::ScreenCells()[(80 + 2) * 2], 'Q');
  EXPECT_EQ(platform::ScreenCells()[(80 + 2) * 2 + 1], 0x4E);
  EXPECT_EQ(platform::ScreenRowText(2).substr(2, 1), "Q");
  EXPECT_EQ(uint8_t(platform::ScreenRowAttrs(2)[2]), 0x4E);
  // Without a range check, column 81 of row 1 would land on the first cell of row 2.
  platform::PutCell(81, 1, 'X', 0x07);  // outside: ignored
  platform::PutCell(1, 26, 'X', 0x07);
  EXPECT_EQ(platform::CellChar(81, 1), 0);
}

class MouseTest : public VirtualTerminalTest {};

TEST_F(MouseTest, MotionCountersAndPressCounts) {
  platform::SetMousePresent(true);
  EXPECT_TRUE(platform::MouseReset());
  platform::FeedMousePosition(10, 10);  // first report: the start, no motion
  // From 10,10 to 13,9 is three columns right and one row up, and up counts as negative.
  platform::FeedMousePosition(13, 9);
  int16_t dx, dy;
  platform::ReadMouseMotion(dx, dy);
  EXPECT_EQ(dx, 3 * platform::kMouseUnitsPerColumn);
  EXPECT_EQ(dy, -platform::kMouseUnitsPerRow);
  platform::ReadMouseMotion(dx, dy);
  EXPECT_EQ(dx, 0);  // cleared by the read
  EXPECT_EQ(dy, 0);
  platform::FeedMouseButton(0, true);
  platform::FeedMouseButton(0, true);  // still held: one press
  platform::FeedMouseButton(0, false);
  platform::FeedMouseButton(0, true);
  platform::FeedMouseButton(1, true);
  // Press, release, press makes two. The repeated report in between had no release before it.
  EXPECT_EQ(platform::ButtonPressCount(0), 2);
  EXPECT_EQ(platform::ButtonPressCount(0), 0);
  EXPECT_EQ(platform::ButtonPressCount(1), 1);
  platform::FeedMouseMotion(40000, -40000);
  platform::ReadMouseMotion(dx, dy);
  EXPECT_EQ(dx, 32767);  // clamped to 16 bits
  EXPECT_EQ(dy, -32768);
  platform::InitMouse();
  EXPECT_FALSE(platform::MouseReset());  // no terminal, no mouse
}
