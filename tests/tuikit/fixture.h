// Shared set-up for the toolkit tests: a fresh virtual screen, virtual clock, scripted
// keyboard and a fresh window stack, plus helpers to read the screen back.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/mouse.h"
#include "platform/terminal/screen.h"
#include "tuikit/heapstring.h"
#include "tuikit/keys.h"
#include "tuikit/windows.h"

namespace tktest {

inline void FailOnScriptEnd() {
  ADD_FAILURE() << "the code under test read more keys than the test script holds";
}

// A probe looks at the screen while the code under test waits for a key: it runs on the
// first timer tick of the wait, and the key arrives just after that tick.
struct ProbeState {
  void (*check)() = nullptr;
  int runs = 0;
};
inline ProbeState& Probe() {
  static ProbeState p;
  return p;
}
inline void RunProbeOnce() {
  if (Probe().check && Probe().runs++ == 0) Probe().check();
}
inline void ScriptKeyAfterProbe(uint8_t ch, uint8_t scan, void (*check)()) {
  Probe().check = check;
  Probe().runs = 0;
  platform::SetTickHook(RunProbeOnce);
  platform::ScriptKey(ch, scan, platform::NowUs() + platform::kTickUs + 1000);
}

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseVirtualClock(1000000);
    platform::InitScreen();
    platform::SetScreenMonochrome(false);
    platform::InitConsole();
    platform::InitKeyboard();
    platform::SetScriptExhaustedHandler(FailOnScriptEnd);
    platform::InitMouse();
    tuikit::InitWindows();
    tuikit::InitCursor();
    tuikit::InitKeys();
  }
  void TearDown() override {
    EXPECT_EQ(platform::ScriptKeysLeft(), 0) << "keys of the script were not read";
    if (Probe().check) {
      EXPECT_GT(Probe().runs, 0) << "the screen probe never ran";
    }
    Probe() = ProbeState{};
    platform::SetTickHook(nullptr);
    tuikit::InitWindows();
    platform::UseRealClock();
  }
};

// Text of a part of a row (screen coordinates from 1).
inline std::string Text(int x, int y, int length) { return platform::ScreenText(x, y, length); }
inline uint8_t Ch(int x, int y) { return platform::CellChar(x, y); }
inline uint8_t Attr(int x, int y) { return platform::CellAttr(x, y); }

// Fills the whole screen with a pattern so that restoring can be checked cell by cell.
inline void FillPattern() {
  uint8_t* c = platform::ScreenCells();
  for (int i = 0; i < platform::kScreenBytes; i += 2) {
    c[i] = uint8_t('A' + (i / 2) % 26);
    c[i + 1] = uint8_t((i / 2) % 127 + 1);
  }
}

inline std::string Snapshot() {
  return std::string(reinterpret_cast<const char*>(platform::ScreenCells()),
                     platform::kScreenBytes);
}

}  // namespace tktest
