// The pull-downs of the bar: the item each remembers for its next opening and the
// title the bar stands on after the ways out of it that the main loop tests leave aside.
#include <gtest/gtest.h>

#include "shelltest.h"

namespace {

using platform::scan::kDown;
using platform::scan::kLeft;
using platform::scan::kRight;

class PullDownTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    shelltest::WriteFile("VELKO.TAB", shelltest::kTestTable);
    StartShell();
  }
  shell::ShellState& S() { return shell::Shell(); }
  void Ext(uint8_t scan, int times = 1) {
    for (int i = 0; i < times; ++i) platform::ScriptExtended(scan);
  }
  void Keys(const std::string& k) { platform::ScriptText(k); }
  void Pass() { shell::MainLoopPass(S()); }
};

// Leaving with "?", Left or Right: File remembers the item it was left on, Hexedit,
// Compile and Options only the item chosen last; "?" keeps the bar where it was, Right
// from Options wraps round to File.
TEST_F(PullDownTest, TheItemRememberedWhenThePullDownIsLeft) {
  struct Case {
    const char* name;
    int rightsToTitle;  // from File on the bar
    uint8_t leaveScan;  // 0: leave with "?"
    uint16_t shell::ShellState::*remembered;
    uint16_t expectedItem;
    uint16_t expectedState;
  };
  const Case cases[] = {
      {"File ?", 0, 0, &shell::ShellState::fileSelection, 3, shell::kStateFile},
      {"File Left", 0, kLeft, &shell::ShellState::fileSelection, 3, shell::kStateFile},
      {"Compile ?", 2, 0, &shell::ShellState::compileSelection, 1, shell::kStateCompile},
      {"Hexedit ?", 5, 0, &shell::ShellState::hexeditSelection, 1, shell::kStateHexedit},
      {"Hexedit Right", 5, kRight, &shell::ShellState::hexeditSelection, 1,
       shell::kStateHexedit},
      {"Options ?", 6, 0, &shell::ShellState::optionsSelection, 1, shell::kStateOptions},
      {"Options Left", 6, kLeft, &shell::ShellState::optionsSelection, 1,
       shell::kStateHexedit},
      {"Options Right", 6, kRight, &shell::ShellState::optionsSelection, 1,
       shell::kStateFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S().mainState = shell::kStateFile;
    S().fileSelection = S().compileSelection = S().hexeditSelection = S().optionsSelection = 1;
    Ext(kRight, c.rightsToTitle);
    Keys("\r");
    Ext(kDown, 2);  // Compile's second item is its last: one Down stays there
    if (c.leaveScan)
      Ext(c.leaveScan);
    else
      Keys("?");
    Pass();
    EXPECT_EQ(platform::ScriptKeysLeft(), 0);
    EXPECT_EQ(S().*c.remembered, c.expectedItem);
    EXPECT_EQ(S().mainState & 0xFF, c.expectedState);
    EXPECT_FALSE(S().openAtOnce);
    EXPECT_EQ(tuikit::TopWindow(), 1);  // only the bar is left open
  }
}

// New leads on to the editor as Load does: the editor opens at once, and File reopens
// on Load afterwards.
TEST_F(PullDownTest, NewLeadsToTheEditorOpenedAtOnce) {
  Keys("\r");
  Ext(kDown);
  Keys("\r");   // New
  Keys("\r");   // the name offered
  Pass();
  EXPECT_EQ(platform::ScriptKeysLeft(), 0);
  EXPECT_EQ(S().mainState, shell::kStateEdit);
  EXPECT_TRUE(S().openAtOnce);
  EXPECT_EQ(S().fileSelection, 1);
  EXPECT_EQ(tuikit::TopWindow(), 1);
}

}  // namespace
