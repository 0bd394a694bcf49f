// Mouse-to-keyboard adapter: mouse motion becomes arrow keys, the left button Enter
// and the right button Esc. A tick run about 18.2 times a second from the keyboard
// wait reads the mouse driver's counters and pushes the keys into the injected-key
// queue, where every part of the program reads them like typed keys.
#pragma once
#include <cstdint>
#include <functional>

namespace shell {

// Motion units per character cell reported by the terminal. With the editor's steps
// (2 across, 5 down) one cell of motion gives one arrow key; in the menus (steps 20)
// about seven cells across or four rows down give one key.
constexpr int kMouseUnitsPerCellX = 3;
constexpr int kMouseUnitsPerCellY = 6;

// Scan codes of the keys the adapter produces (character code 0).
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanDown = 0x50;

struct MouseState {
  int16_t accX = 0;      // MouseAccX: motion collected since the last pushed key
  int16_t accY = 0;      // MouseAccY
  int16_t stepX = 20;    // MouseStepX: motion per arrow key
  int16_t stepY = 20;    // MouseStepY
  bool installed = false;
  // Where keys go: character code, scan code. The real adapter pushes into the
  // keyboard's injected-key queue; tests record them.
  std::function<void(uint8_t ch, uint8_t scan)> push;
};

MouseState& Mouse();
void InitMouseState(MouseState& m);

// One tick with the driver's readings already taken: motion since the last tick and
// whether each button was pressed exactly once.
void MouseTickWith(MouseState& m, int dx, int dy, bool leftOnce, bool rightOnce);

// PushKey: clears both accumulators and hands the key on.
void PushMouseKey(MouseState& m, uint8_t ch, uint8_t scan);

// Editor runs use small steps, menus and dialogs large ones.
void SetMouseSteps(MouseState& m, int16_t x, int16_t y);

// Installs the adapter on the real mouse driver and keyboard: true when a mouse is
// present and the tick now runs from the keyboard wait. RemoveMouse undoes it.
bool InstallMouse(MouseState& m);
void RemoveMouse(MouseState& m);

}  // namespace shell
