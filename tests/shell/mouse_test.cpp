// The mouse adapter's tick arithmetic: strict step tests, truncating division, and the
// accumulators cleared by every pushed key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/mouse.h"
#include "shelltest.h"

namespace {

// Drives the mouse adapter at two levels and compares the keys it produces. Most tests set up
// their own MouseState, catch keys through its push callback and hand motion and button states
// straight to MouseTickWith. The driver test instead feeds motion and clicks to the platform
// mouse, lets the keyboard wait run one tick and reads the result from the keyboard queue. In
// both, the steps and the remainders left in accX and accY decide how many arrow keys a motion
// gives.
struct Pushed {
  std::vector<std::pair<int, int>> keys;
};

// The character is tested before the scan code, so {0, 0x4D} followed by {0x0D, 0} reads "R
// Enter". A pair that fits no known key becomes "?", which makes the comparison fail visibly
// instead of dropping the key.
std::string KeyNames(const std::vector<std::pair<int, int>>& keys) {
  std::string out;
  for (auto [ch, scan] : keys) {
    if (!out.empty()) out += ' ';
    if (ch == 0x0D) out += "Enter";
    else if (ch == 0x1B) out += "Esc";
    else if (scan == shell::kScanLeft) out += "L";
    else if (scan == shell::kScanRight) out += "R";
    else if (scan == shell::kScanUp) out += "U";
    else if (scan == shell::kScanDown) out += "D";
    else out += "?";
  }
  return out;
}

// One tick from given remainders. With step 20, a remainder of 15 plus a motion of 10 makes 25:
// above the step, so 25 / 20 gives one key, and the 5 left over is dropped. A sum of exactly 20
// gives no key and stays in the accumulator.
struct TickCase {
  const char* name;
  int stepX, stepY;
  int accX, accY;        // accumulators before the tick
  int dx, dy;
  bool left, right;
  const char* keys;      // keys pushed, in order
  int accXAfter, accYAfter;
};

TEST(MouseTick, TableOfTicks) {
  const TickCase cases[] = {
      {"45 right pushes two and clears", 20, 20, 0, 0, 45, 0, false, false, "R R", 0, 0},
      {"15 right is carried", 20, 20, 0, 0, 15, 0, false, false, "", 15, 0},
      {"10 more after 15 pushes one, drops 5", 20, 20, 15, 0, 10, 0, false, false, "R", 0, 0},
      {"exactly 20 pushes nothing", 20, 20, 0, 0, 20, 0, false, false, "", 20, 0},
      {"exactly -20 pushes nothing", 20, 20, 0, 0, -20, 0, false, false, "", -20, 0},
      {"diagonal -45,30", 20, 20, 0, 0, -45, 30, false, false, "L L D", 0, 0},
      {"editor steps: 7 right gives three", 2, 5, 0, 0, 7, 0, false, false, "R R R", 0, 0},
      {"editor steps: 6 down gives one", 2, 5, 0, 0, 0, 6, false, false, "D", 0, 0},
      {"up 41 gives two", 20, 20, 0, 0, 0, -41, false, false, "U U", 0, 0},
      {"a key on X drops the Y remainder", 20, 20, 0, 10, 25, 0, false, false, "R", 0, 0},
      {"left button is Enter", 20, 20, 5, 5, 0, 0, true, false, "Enter", 0, 0},
      {"right button is Esc", 20, 20, 0, 0, 0, 0, false, true, "Esc", 0, 0},
      {"motion first, then buttons", 20, 20, 0, 0, 0, 21, true, true, "D Enter Esc", 0, 0},
  };
  for (const TickCase& c : cases) {
    shell::MouseState m;
    shell::InitMouseState(m);
    Pushed p;
    m.push = [&p](uint8_t ch, uint8_t scan) { p.keys.emplace_back(ch, scan); };
    shell::SetMouseSteps(m, c.stepX, c.stepY);
    // Set after both set-up calls, so the starting remainders hold whatever those calls leave in
    // the accumulators.
    m.accX = c.accX;
    m.accY = c.accY;
    shell::MouseTickWith(m, c.dx, c.dy, c.left, c.right);
    EXPECT_EQ(KeyNames(p.keys), c.keys) << c.name;
    EXPECT_EQ(m.accX, c.accXAfter) << c.name;
    EXPECT_EQ(m.accY, c.accYAfter) << c.name;
  }
}

TEST(MouseTick, KeysCarryThePcCodes) {
  shell::MouseState m;
  shell::InitMouseState(m);
  std::vector<std::pair<int, int>> keys;
  m.push = [&keys](uint8_t ch, uint8_t scan) { keys.emplace_back(ch, scan); };
  // Runs on the steps InitMouseState sets. The ticks share one state, so this also relies on the
  // clearing: were the 1 left over from 21 kept, the next -21 would reach only -20 and push no
  // key.
  shell::MouseTickWith(m, 21, 0, false, false);
  shell::MouseTickWith(m, -21, 0, false, false);
  shell::MouseTickWith(m, 0, -21, false, false);
  shell::MouseTickWith(m, 0, 21, true, true);
  // Arrows carry character 0 and a scan code, the buttons a character and scan code 0. In the last
  // tick the arrow comes before Enter and Esc.
  std::vector<std::pair<int, int>> want = {{0, 0x4D}, {0, 0x4B}, {0, 0x48}, {0, 0x50},
                                           {0x0D, 0}, {0x1B, 0}};
  EXPECT_EQ(keys, want);
}

TEST(MouseTick, OneCellInTheEditorMovesOneKey) {
  // With the editor's steps, one cell of motion in either direction gives one arrow key.
  shell::MouseState m;
  shell::InitMouseState(m);
  int count = 0;
  m.push = [&count](uint8_t, uint8_t) { ++count; };
  shell::SetMouseSteps(m, 2, 5);
  shell::MouseTickWith(m, shell::kMouseUnitsPerCellX, 0, false, false);
  EXPECT_EQ(count, 1);
  shell::MouseTickWith(m, 0, shell::kMouseUnitsPerCellY, false, false);
  EXPECT_EQ(count, 2);
  // In the menus one cell is far below a step: nothing until several cells came.
  shell::SetMouseSteps(m, 20, 20);
  // The count stays at 2 because one cell does not exceed the step of 20; the motion is only
  // carried.
  shell::MouseTickWith(m, shell::kMouseUnitsPerCellX, 0, false, false);
  EXPECT_EQ(count, 2);
}

// The adapter installed on the mouse driver: one tick of the keyboard wait turns the
// driver's counts into keys in the keyboard queue.
class MouseDriverTest : public shelltest::ShellTest {};

TEST_F(MouseDriverTest, OneTickOnTheDriver) {
  struct Case {
    const char* name;
    int stepX, stepY;
    int dx, dy;          // motion in the driver's units
    int leftPresses, rightPresses;
    std::vector<int> keys;  // as ReadKey gives them
  };
  using platform::kMouseUnitsPerColumn;
  using platform::kMouseUnitsPerRow;
  const Case cases[] = {
      {"one left press is Enter", 20, 20, 0, 0, 1, 0, {13}},
      {"two left presses in one tick give nothing", 20, 20, 0, 0, 2, 0, {}},
      {"one right press is Esc", 20, 20, 0, 0, 0, 1, {27}},
      {"editor: one column right", 2, 5, kMouseUnitsPerColumn, 0, 0, 0, {0, 0x4D}},
      {"editor: one column left", 2, 5, -kMouseUnitsPerColumn, 0, 0, 0, {0, 0x4B}},
      {"editor: one row down", 2, 5, 0, kMouseUnitsPerRow, 0, 0, {0, 0x50}},
      {"editor: one row up", 2, 5, 0, -kMouseUnitsPerRow, 0, 0, {0, 0x48}},
      {"menus: one column is no key", 20, 20, kMouseUnitsPerColumn, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    // Driver and adapter are set up anew for each case, so a carried motion such as that of the
    // last row cannot reach another case. The mouse is marked present before InstallMouse, which
    // must succeed.
    platform::InitMouse();
    platform::SetMousePresent(true);
    shell::InitMouseState(shell::Mouse());
    ASSERT_TRUE(shell::InstallMouse(shell::Mouse())) << c.name;
    shell::SetMouseSteps(shell::Mouse(), static_cast<int16_t>(c.stepX),
                         static_cast<int16_t>(c.stepY));
    platform::FeedMouseMotion(c.dx, c.dy);
    // Each press is released before the tick, so no button is down when the tick runs and the key
    // has to come from the counted presses.
    for (int i = 0; i < c.leftPresses; ++i) {
      platform::FeedMouseButton(0, true);
      platform::FeedMouseButton(0, false);
    }
    for (int i = 0; i < c.rightPresses; ++i) {
      platform::FeedMouseButton(1, true);
      platform::FeedMouseButton(1, false);
    }
    tuikit::Delay2Ms(30);  // 60 ms: one tick
    std::vector<int> keys;
    while (platform::KeyPressed()) {
      const platform::KeyStroke k = platform::ReadKey();
      keys.push_back(k.ch);
      // The scan code is kept only after a zero character: Enter is recorded as {13}, an arrow to
      // the right as {0, 0x4D}.
      if (k.ch == 0) keys.push_back(k.scan);
    }
    EXPECT_EQ(keys, c.keys) << c.name;
    shell::RemoveMouse(shell::Mouse());
  }
}

TEST(MouseTick, WildMotionDoesNotWrapAround) {
  shell::MouseState m;
  shell::InitMouseState(m);
  int rights = 0, lefts = 0;
  m.push = [&](uint8_t, uint8_t scan) {
    if (scan == shell::kScanRight) ++rights;
    if (scan == shell::kScanLeft) ++lefts;
  };
  // 32000 + 32000 is 64000, which would wrap to -1536 in 16 bits and push keys to the left. The
  // sum is expected to stop at 32767 instead, giving 32767 / 20 = 1638 keys to the right.
  m.accX = 32000;
  shell::MouseTickWith(m, 32000, 0, false, false);
  EXPECT_EQ(lefts, 0);
  EXPECT_EQ(rights, 32767 / 20);
}

}  // namespace
