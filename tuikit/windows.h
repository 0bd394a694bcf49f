// The window stack over the 80x25 screen image. Each window remembers the screen cells it
// covers, so closing it restores exactly what lay beneath. Windows are numbered by their
// slot; slot 0 is the root window (the whole screen). Opening and closing are last-in
// first-out. Also the cursor-shape layer (hide, show, set).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tuikit/heapstring.h"

namespace tuikit {

// Frame characters in this order: top-left, top-right, bottom-left, bottom-right corner,
// top edge, bottom edge, left edge, right edge (code page 437).
using FrameChars = std::array<uint8_t, 8>;
constexpr FrameChars kDefaultFrameChars = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA, 0xBA};
constexpr uint8_t kDefaultTextAttr = 0x07;
constexpr uint8_t kDefaultFrameAttr = 0x0F;
constexpr int kWindowSlots = 256;

struct TextWindow {
  uint8_t left = 1, top = 1, right = 80, bottom = 25;  // rectangle incl. frame
  uint8_t cursorColumn = 1, cursorRow = 1;  // saved when the window lost the focus,
                                            // relative to its output region
  uint8_t textAttr = kDefaultTextAttr;
  uint8_t frameAttr = 0;                    // 0 = no frame
  FrameChars frameChars = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
  HeapString title = nullptr;
  std::vector<uint8_t> savedArea;  // covered cells (char, attr), row by row; empty for root
};

struct WindowStyle {
  uint8_t textAttr = kDefaultTextAttr;
  uint8_t frameAttr = kDefaultFrameAttr;
  FrameChars frameChars = kDefaultFrameChars;
  std::string title;
};

struct WindowsState {
  TextWindow* slots[kWindowSlots] = {};
  uint8_t topWindow = 0;      // highest occupied slot; 0 = only the root
  uint8_t currentWindow = 0;  // window with the output focus
  uint8_t cursorStart = 6, cursorEnd = 7;  // remembered cursor shape
  int refusedOpens = 0;  // opens refused because all 255 slots above the root were taken
};
WindowsState& Windows();

// Program start, before every other toolkit part: text attribute 0x07, root window,
// TopWindow = CurrentWindow = 0, CloseAllWindows registered to run at program end.
// Calling it again (tests) frees any windows left and starts fresh.
void InitWindows();

// Opens a window on top of the stack and gives it the focus (rectangle corrected, never
// rejected; see windows.cpp). Returns the new window's number. With all 255 slots above
// the root taken the window is not opened (and its CloseWindow closes nothing).
int OpenWindow(int left, int top, int right, int bottom, uint8_t textAttr, uint8_t frameAttr,
               const FrameChars& frameChars, const std::string& title);
int OpenTitledWindow(int left, int top, int right, int bottom, const std::string& title);
int OpenPlainWindow(int left, int top, int right, int bottom);
int OpenStyledWindow(int left, int top, int right, int bottom, const WindowStyle& style);
// Closes the window in slot TopWindow (nothing with only the root).
void CloseWindow();
// Shows window n above all others and gives it the focus; the stack order stays.
void BringToFront(int n);
// Gives window n the focus without touching the screen.
void FocusWindow(int n);
// Closes windows until only the root is left, then frees the root.
void CloseAllWindows();

int TopWindow();
int CurrentWindow();
const TextWindow* WindowAt(int n);  // nullptr for an empty slot

// Draws a window's frame and title into the screen image (used by OpenWindow; exposed
// for callers that repaint a frame).
void DrawFrame(const TextWindow& w);

// Cursor shape (scan lines as the video BIOS keeps them).
void InitCursor();                                 // reads and remembers the shape
void GetCursorShape(uint8_t& start, uint8_t& end);  // reads the current shape
void SetCursorShape(uint8_t start, uint8_t end);    // sets and remembers it
void HideCursor();                                  // start line 0x20, end line 0
void ShowCursor();                                  // sets the remembered shape again

}  // namespace tuikit
