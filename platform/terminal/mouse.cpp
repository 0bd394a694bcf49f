/*
 * Keeps one shared mouse record that the feeds add to and the queries drain. Cell positions become
 * motion units and button changes become press counts until they are read.
 */
#include "platform/terminal/mouse.h"

#include "platform/terminal/terminal.h"

namespace platform {
namespace {

MouseState g_mouse;

int16_t Clamp16(int32_t v) {
  return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

}  // namespace

void InitMouse() { g_mouse = MouseState{}; }
MouseState& Mouse() { return g_mouse; }

bool MouseReset() {
  bool present = g_mouse.present;
  if (TerminalRunning()) {
    SetTerminalMouse(true);
    present = true;
  }
  // Forgets the last position too, so the first report after a reset adds no motion.
  g_mouse = MouseState{};
  g_mouse.present = present;
  return present;
}

void ReadMouseMotion(int16_t& dx, int16_t& dy) {
  dx = Clamp16(g_mouse.motionX);
  dy = Clamp16(g_mouse.motionY);
  g_mouse.motionX = 0;
  g_mouse.motionY = 0;
}

int ButtonPressCount(int button) {
  if (button < 0 || button > 1) return 0;
  int n = g_mouse.presses[button];
  g_mouse.presses[button] = 0;
  return n;
}

void FeedMousePosition(int x, int y) {
  // The first position only sets the starting point; after it, column 10 to 12 adds 16 units.
  if (g_mouse.known) {
    FeedMouseMotion((x - g_mouse.lastX) * kMouseUnitsPerColumn,
                    (y - g_mouse.lastY) * kMouseUnitsPerRow);
  }
  g_mouse.known = true;
  g_mouse.lastX = x;
  g_mouse.lastY = y;
}

void FeedMouseButton(int button, bool pressed) {
  if (button < 0 || button > 1) return;
  // A repeated press report for a button already down is not counted again.
  if (pressed && !g_mouse.down[button]) g_mouse.presses[button]++;
  g_mouse.down[button] = pressed;
}

void FeedMouseMotion(int dx, int dy) {
  // Saturates on every feed: at 32767 further positive motion is lost, and moving back counts down
  // from there.
  g_mouse.motionX = Clamp16(g_mouse.motionX + dx);
  g_mouse.motionY = Clamp16(g_mouse.motionY + dy);
}

void SetMousePresent(bool present) { g_mouse.present = present; }

}  // namespace platform
