// Shared set-up for the toolkit tests: the terminal units' fixture (tests/terminal) and a
// fresh window stack, plus helpers to read the screen back.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/terminal/fixture.h"
#include "tuikit/heapstring.h"
#include "tuikit/keys.h"
#include "tuikit/windows.h"

namespace tktest {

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

// The terminal units' set-up plus a fresh window stack, cursor layer and key translation.
class ToolkitTest : public termtest::VirtualTerminalTest {
 protected:
  void SetUp() override {
    VirtualTerminalTest::SetUp();
    tuikit::InitWindows();
    tuikit::InitCursor();
    tuikit::InitKeys();
  }
  void TearDown() override {
    if (Probe().check) {
      EXPECT_GT(Probe().runs, 0) << "the screen probe never ran";
    }
    Probe() = ProbeState{};
    platform::SetTickHook(nullptr);
    tuikit::InitWindows();
    VirtualTerminalTest::TearDown();
  }
};

using termtest::Attr;
using termtest::Ch;
using termtest::FailOnScriptEnd;
using termtest::Text;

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
