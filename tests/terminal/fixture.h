// Shared set-up for the tests of the terminal units: a fresh virtual screen, virtual
// clock, scripted keyboard and mouse, plus helpers to read the screen back.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/mouse.h"
#include "platform/terminal/screen.h"

namespace termtest {

inline void FailOnScriptEnd() {
  ADD_FAILURE() << "the code under test read more keys than the test script holds";
}

class VirtualTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseVirtualClock(1000000);
    platform::InitScreen();
    platform::SetScreenMonochrome(false);
    platform::InitConsole();
    platform::InitKeyboard();
    platform::SetScriptExhaustedHandler(FailOnScriptEnd);
    platform::InitMouse();
  }
  void TearDown() override {
    EXPECT_EQ(platform::ScriptKeysLeft(), 0) << "keys of the script were not read";
    platform::SetTickHook(nullptr);
    platform::UseRealClock();
  }
};

// Text of a part of a row (screen coordinates from 1).
inline std::string Text(int x, int y, int length) { return platform::ScreenText(x, y, length); }
inline uint8_t Ch(int x, int y) { return platform::CellChar(x, y); }
inline uint8_t Attr(int x, int y) { return platform::CellAttr(x, y); }

}  // namespace termtest
