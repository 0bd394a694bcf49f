#include "shell/mouse.h"

#include "platform/terminal/keyboard.h"
#include "platform/terminal/mouse.h"
#include "platform/terminal/terminal.h"

namespace shell {

MouseState& Mouse() {
  static MouseState state;
  return state;
}

void InitMouseState(MouseState& m) {
  m.accX = 0;
  m.accY = 0;
  m.stepX = 20;
  m.stepY = 20;
  m.installed = false;
  m.push = nullptr;
}

void PushMouseKey(MouseState& m, uint8_t ch, uint8_t scan) {
  m.accX = 0;
  m.accY = 0;
  if (m.push) m.push(ch, scan);
}

void SetMouseSteps(MouseState& m, int16_t x, int16_t y) {
  m.stepX = x > 0 ? x : 1;
  m.stepY = y > 0 ? y : 1;
}

void MouseTickWith(MouseState& m, int dx, int dy, bool leftOnce, bool rightOnce) {
  // 16-bit arithmetic as the counters are; the sums are kept in range by clamping so a
  // wild report cannot wrap around into the opposite direction.
  auto clamp16 = [](int v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); };
  int x = clamp16(dx + m.accX);
  int y = clamp16(dy + m.accY);
  m.accX = static_cast<int16_t>(x);
  m.accY = static_cast<int16_t>(y);
  int sx = m.stepX > 0 ? m.stepX : 1;
  int sy = m.stepY > 0 ? m.stepY : 1;
  // The counts come from x and y as read above, even though each push clears the
  // accumulators: the remainder of a tick that produced a key is dropped.
  if (x < -sx) {
    for (int i = 0, n = -(x / sx); i < n; ++i) PushMouseKey(m, 0, kScanLeft);
  } else if (x > sx) {
    for (int i = 0, n = x / sx; i < n; ++i) PushMouseKey(m, 0, kScanRight);
  }
  if (y < -sy) {
    for (int i = 0, n = -(y / sy); i < n; ++i) PushMouseKey(m, 0, kScanUp);
  } else if (y > sy) {
    for (int i = 0, n = y / sy; i < n; ++i) PushMouseKey(m, 0, kScanDown);
  }
  if (leftOnce) PushMouseKey(m, 0x0D, 0);
  if (rightOnce) PushMouseKey(m, 0x1B, 0);
}

namespace {

// Driver units left over from the conversion to the adapter's units, so that slow
// motion is not lost to rounding.
int residualX = 0, residualY = 0;

int ToUnits(int raw, int unitsPerCell, int rawPerCell, int& residual) {
  int total = residual + raw * unitsPerCell;
  int units = total / rawPerCell;
  residual = total % rawPerCell;
  return units;
}

void RealMouseTick() {
  int16_t dx = 0, dy = 0;
  platform::ReadMouseMotion(dx, dy);
  int ux = ToUnits(dx, kMouseUnitsPerCellX, platform::kMouseUnitsPerColumn, residualX);
  int uy = ToUnits(dy, kMouseUnitsPerCellY, platform::kMouseUnitsPerRow, residualY);
  bool left = platform::ButtonPressCount(0) == 1;
  bool right = platform::ButtonPressCount(1) == 1;
  MouseTickWith(Mouse(), ux, uy, left, right);
}

void PushToKeyboard(uint8_t ch, uint8_t scan) { platform::PushKey(ch, scan); }

}  // namespace

bool InstallMouse(MouseState& m) {
  m.accX = m.accY = 0;
  m.stepX = m.stepY = 20;
  residualX = residualY = 0;
  if (!platform::MouseReset()) return false;
  m.push = PushToKeyboard;
  platform::SetTickHook(RealMouseTick);
  m.installed = true;
  return true;
}

void RemoveMouse(MouseState& m) {
  if (!m.installed) return;
  platform::SetTickHook(nullptr);
  if (platform::TerminalRunning()) platform::SetTerminalMouse(false);
  m.installed = false;
}

}  // namespace shell
