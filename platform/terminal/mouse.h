// The mouse driver, in the manner of the PC mouse driver: reset/status, press counts of
// the two buttons and motion counters. It is fed from the terminal's mouse reports (xterm
// any-motion mode) or, in tests, directly.
//
// Motion units: one screen column is 8 units, one row is 16 units (the PC driver's
// default ratio of motion units to text cells).
#pragma once
#include <cstdint>

namespace platform {

constexpr int kMouseUnitsPerColumn = 8;
constexpr int kMouseUnitsPerRow = 16;

struct MouseState {
  bool present = false;      // a mouse can report (terminal running with mouse reports)
  bool known = false;        // last position known
  int lastX = 0, lastY = 0;  // last reported cell, from 1
  int32_t motionX = 0;       // units since the last ReadMouseMotion
  int32_t motionY = 0;
  int presses[2] = {0, 0};   // presses since the last ButtonPressCount query (left, right)
  bool down[2] = {false, false};
};

// Fresh driver: not present, counters zero.
void InitMouse();
MouseState& Mouse();

// Driver reset: clears the counters, turns mouse reports on when a terminal runs, and
// returns whether a mouse is available.
bool MouseReset();
// Motion since the last call, in units (clamped to 16-bit signed), then cleared.
void ReadMouseMotion(int16_t& dx, int16_t& dy);
// Presses of the button (0 left, 1 right) since the last call for that button; clears it.
int ButtonPressCount(int button);

// Feeds: a report that the pointer is at cell (x, y) (from 1), and button changes.
// The terminal back end calls these; tests may too. SetMousePresent is for tests.
void FeedMousePosition(int x, int y);
void FeedMouseButton(int button, bool pressed);
void FeedMouseMotion(int dx, int dy);  // raw units
void SetMousePresent(bool present);

}  // namespace platform
