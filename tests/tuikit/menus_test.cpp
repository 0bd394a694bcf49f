#include "fixture.h"
#include "tuikit/menus.h"

using namespace tuikit;
using tktest::Attr;
using tktest::Text;
using tktest::ToolkitTest;

namespace {

constexpr uint8_t kCtrlR = 18, kCtrlC = 3, kLeft = 19, kRight = 4, kUp = 5, kDown = 24;

std::vector<std::string> Items(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back(std::string(1, char('A' + i - 1)) + "item");
  return v;
}

}  // namespace

class MenusTest : public ToolkitTest {
 protected:
  // Runs a menu of `count` items in `columns` columns from `start` on the given keys
  // (codes as ReadEditKey delivers them, i.e. already translated).
  uint16_t Run(int count, int columns, uint16_t start, const std::string& keys) {
    platform::ScriptText(keys);
    uint16_t sel = start;
    MenuSelectDefault(1, 1, 10, columns, 6, Items(count), count, sel, false);
    return sel;
  }
};

TEST_F(MenusTest, KeyTable) {
  struct Row {
    int count, columns;
    uint16_t start;
    std::string keys;
    uint16_t expected;
    const char* what;
  };
  const std::string esc = "\x1b", enter = "\r";
  const Row rows[] = {
      // A bar of 6 items with 7 columns asked: one row, 6 columns.
      {6, 7, 1, std::string(1, char(kLeft)) + enter, 1, "bar: Left at item 1 does nothing"},
      {6, 7, 6, std::string(1, char(kRight)) + enter, 6, "bar: Right at item 6 does nothing"},
      {6, 7, 3, std::string(1, char(kDown)), 0x203, "bar: Down leaves towards the next"},
      {6, 7, 3, std::string(1, char(kUp)), 0x103, "bar: Up leaves towards the previous"},
      {6, 7, 2, esc + enter, 2, "bar: Esc is ignored"},
      {6, 7, 2, std::string(1, char(kRight)) + enter, 3, "bar: Right moves on"},
      // A pull-down of 5.
      {5, 1, 2, std::string(1, char(kRight)), 0x202, "pull-down: Right"},
      {5, 1, 2, std::string(1, char(kLeft)), 0x102, "pull-down: Left"},
      {5, 1, 2, esc, 0, "pull-down: Esc"},
      {5, 1, 5, std::string(1, char(kDown)) + enter, 5, "pull-down: Down on the last stays"},
      {5, 1, 1, std::string(1, char(kUp)) + enter, 1, "pull-down: Up on the first stays"},
      {5, 1, 5, " \r", 1, "pull-down: Space after the last is the first"},
      {5, 1, 2, std::string(1, char(kCtrlC)) + enter, 5, "PgDn"},
      {5, 1, 4, std::string(1, char(kCtrlR)) + enter, 1, "PgUp"},
      {5, 1, 3, "?", 0x8003, "question mark"},
      {5, 1, 3, "\x01\x09\x1f\r", 3, "control codes are ignored"},
      // 7 items in 3 columns: 1-3, 4-6, 7.
      {7, 3, 4, std::string(1, char(kRight)) + enter, 7, "right from 4"},
      {7, 3, 7, std::string(1, char(kRight)) + enter, 2, "right from 7"},
      {7, 3, 5, std::string(1, char(kRight)) + enter, 3, "right from 5"},
      {7, 3, 6, std::string(1, char(kRight)) + enter, 6, "right from 6 stays"},
      {7, 3, 2, std::string(1, char(kLeft)) + enter, 7, "left from 2"},
      {7, 3, 3, std::string(1, char(kLeft)) + enter, 5, "left from 3"},
      {7, 3, 1, std::string(1, char(kLeft)) + enter, 1, "left from 1 stays"},
      {7, 3, 5, std::string(1, char(kLeft)) + enter, 2, "left from 5"},
      {7, 3, 4, std::string(1, char(kDown)) + enter, 5, "down in a grid"},
      {7, 3, 4, esc, 0, "Esc in a grid of several rows"},
      // Entry corrections.
      {5, 1, 0x0207, enter, 1, "high byte dropped, 7 > 5 becomes 1"},
      {5, 1, 0, enter, 1, "0 becomes 1"},
      {5, 1, 0x0103, enter, 3, "high byte dropped"},
      // One item: a bar and a pull-down at once.
      {1, 1, 1, std::string(1, char(kLeft)), 0x101, "single: Left"},
      {1, 1, 1, std::string(1, char(kRight)), 0x201, "single: Right"},
      {1, 1, 1, std::string(1, char(kUp)), 0x101, "single: Up"},
      {1, 1, 1, std::string(1, char(kDown)), 0x201, "single: Down"},
      {1, 1, 1, esc, 0, "single: Esc"},
      // Home and End reach the menu as ^Q ^S and ^Q ^D.
      {5, 1, 3, std::string("\x11\x13"), 0x103, "Home in a pull-down"},
      {6, 7, 3, std::string("\x11\x04") + enter, 4, "End in a bar acts as Right"},
  };
  for (const Row& r : rows) {
    platform::InitKeyboard();
    platform::SetScriptExhaustedHandler(tktest::FailOnScriptEnd);
    EXPECT_EQ(Run(r.count, r.columns, r.start, r.keys), r.expected) << r.what;
    EXPECT_EQ(platform::ScriptKeysLeft(), 0) << r.what;
  }
}

TEST_F(MenusTest, Hotkeys) {
  const std::vector<std::string> items = {"Load  ", "List  ", "Save  "};
  struct Row {
    uint16_t start;
    std::string keys;
    uint16_t expected;
  };
  const Row rows[] = {
      {1, "l", 2},      // the next item starting with L, and it is the highlighted one now
      {1, "s", 3},
      {1, "S", 3},
      {2, "l", 1},      // cycles past the end
      {1, "x\r", 1},    // no item: nothing happens
      {3, "9\r", 3},
  };
  for (const Row& r : rows) {
    platform::ScriptText(r.keys);
    uint16_t sel = r.start;
    MenuSelectDefault(1, 1, 8, 1, 7, items, 3, sel, false);
    EXPECT_EQ(sel, r.expected) << r.keys;
  }
}

// Symbols pasted into a menu arrive as text with control codes: the left arrow (1Bh),
// the arrow up-down (18h, ^X), the heart (03h, ^C), the note (0Dh). None closes, moves or
// chooses; the Enter key still chooses.
TEST_F(MenusTest, PastedSymbolsAreNoMenuKeys) {
  platform::SetScriptExhaustedHandler(tktest::FailOnScriptEnd);
  platform::ScriptKeys(
      {{0x1B, 0, true}, {0x18, 0, true}, {0x03, 0, true}, {0x0D, 0, true}, {13, 0, false}});
  uint16_t sel = 2;
  MenuSelectDefault(1, 1, 10, 1, 6, Items(5), 5, sel, false);
  EXPECT_EQ(sel, 2);
  EXPECT_EQ(platform::ScriptKeysLeft(), 0);
}

TEST_F(MenusTest, SharedHotkeyOnlyMovesTheHighlight) {
  // Two items start with S: the first S press moves to the next one and chooses it,
  // since it then is the highlighted item.
  const std::vector<std::string> items = {"Save", "Start", "Stop"};
  platform::ScriptText("s");
  uint16_t sel = 1;
  MenuSelectDefault(1, 1, 8, 1, 5, items, 3, sel, false);
  EXPECT_EQ(sel, 2);
}

TEST_F(MenusTest, PullDownLayoutAndColours) {
  OpenPlainWindow(10, 5, 25, 11);  // interior 11..24 x 6..10
  const std::vector<std::string> items = {"Load     ", "New      ", "Save     "};
  uint16_t sel = 2;
  MenuSelect(2, 1, 10, 1, 11, items, 3, sel, true, 0x17, 0x70, 1);
  EXPECT_EQ(sel, 2);
  EXPECT_EQ(Text(12, 6, 9), "Load     ");
  EXPECT_EQ(Text(12, 7, 9), "New      ");
  EXPECT_EQ(Text(12, 8, 9), "Save     ");
  EXPECT_EQ(Attr(12, 6), 0x1F);  // hotkey: intensity bit flipped
  EXPECT_EQ(Attr(13, 6), 0x17);
  EXPECT_EQ(Attr(12, 7), 0x78);  // selected hotkey
  EXPECT_EQ(Attr(13, 7), 0x70);
  EXPECT_EQ(Attr(11, 6), 0x07);  // nothing padded in a pull-down
}

TEST_F(MenusTest, BarLayoutCentresItemsInTheirColumns) {
  const std::vector<std::string> items = {"File", "Edit", "Run"};
  uint16_t sel = 1;
  MenuSelect(1, 1, 10, 3, 5, items, 3, sel, true, 0x07, 0x70, 0);
  // Column width 10: "File" gets 3 blanks before and 3 after.
  EXPECT_EQ(Text(1, 1, 30), "   File      Edit      Run    ");
  for (int x = 1; x <= 10; ++x) EXPECT_EQ(Attr(x, 1), 0x70) << x;  // whole column lit
  EXPECT_EQ(Attr(11, 1), 0x07);
  EXPECT_EQ(Attr(21, 1), 0x07);
}

TEST_F(MenusTest, GridLayoutRunsDownTheColumns) {
  uint16_t sel = 1;
  MenuSelectDefault(1, 1, 10, 3, 6, Items(7), 7, sel, true);
  EXPECT_EQ(Text(1, 1, 5), "Aitem");
  EXPECT_EQ(Text(1, 3, 5), "Citem");
  EXPECT_EQ(Text(11, 1, 5), "Ditem");
  EXPECT_EQ(Text(21, 1, 5), "Gitem");
  EXPECT_EQ(Text(21, 2, 5), "     ");
}

TEST_F(MenusTest, MovingRedrawsOldAndNewItemAndRestoresState) {
  platform::SetTextAttr(0x1E);
  uint8_t s, e;
  platform::ScriptText(std::string(1, char(kDown)) + "\r");
  uint16_t sel = 1;
  MenuSelectDefault(1, 1, 10, 1, 6, Items(3), 3, sel, false);
  EXPECT_EQ(sel, 2);
  EXPECT_EQ(Attr(2, 1), 0x07);
  EXPECT_EQ(Attr(2, 2), 0x78);
  EXPECT_EQ(platform::TextAttr(), 0x1E);
  GetCursorShape(s, e);
  EXPECT_EQ(s, 6);  // shown again with the remembered shape
}

TEST_F(MenusTest, DisplayOnlyReadsNothingAndCorrectsTheSelection) {
  uint16_t sel = 9;
  MenuSelectDefault(1, 1, 10, 1, 6, Items(3), 3, sel, true);
  EXPECT_EQ(sel, 1);
  EXPECT_EQ(Attr(2, 1), 0x78);
  EXPECT_EQ(platform::ScriptOverruns(), 0);
}
