/*
 * Keeps a stack of text windows that share one screen. Slot 0 is the full-screen root; a window
 * above it keeps the cells it covers in savedArea, so OpenWindow saves and then draws, while
 * CloseWindow puts the cells back and returns the focus to the slot below. BringToFront reorders
 * windows by swapping saved areas with screen cells. SaveFocusState and Activate carry cursor,
 * colour and output region across a change of focus. The root must exist before other windows;
 * OpenWindow calls InitWindows when it does not.
 */
#include "tuikit/windows.h"

#include <cstdlib>
#include <cstring>

#include "platform/terminal/console.h"
#include "platform/terminal/screen.h"

namespace tuikit {
namespace {

WindowsState g_win;
bool g_exitRegistered = false;

void AtExitCloseAll() { CloseAllWindows(); }

// Codes up to 31 in a title are colour changes and take no cell, so they do not count towards its
// width.
int PrintableCount(std::string_view title) {
  int n = 0;
  for (unsigned char c : title)
    if (c > 31) ++n;
  return n;
}

// Copies the cells of the window's rectangle from `screen` into `area`, or back.
void CopyOut(const TextWindow& w, const uint8_t* screen, uint8_t* area) {
  int width = (w.right - w.left + 1) * 2;
  for (int y = w.top; y <= w.bottom; ++y) {
    std::memcpy(area, screen + platform::CellOffset(w.left, y), width);
    area += width;
  }
}

void CopyIn(const TextWindow& w, const uint8_t* area, uint8_t* screen) {
  int width = (w.right - w.left + 1) * 2;
  for (int y = w.top; y <= w.bottom; ++y) {
    std::memcpy(screen + platform::CellOffset(w.left, y), area, width);
    area += width;
  }
}

// Exchanges window i's saved area with the cells of its rectangle in `screen`.
void Swap(int i, uint8_t* screen) {
  // Swapping twice restores both sides. While a window is on view its saved area holds the covered
  // cells; after a swap the window's own cells lie there and the covered ones are in `screen`.
  TextWindow& w = *g_win.slots[i];
  int width = (w.right - w.left + 1) * 2;
  uint8_t* area = w.savedArea.data();
  for (int y = w.top; y <= w.bottom; ++y) {
    uint8_t* row = screen + platform::CellOffset(w.left, y);
    for (int k = 0; k < width; ++k) {
      uint8_t t = row[k];
      row[k] = area[k];
      area[k] = t;
    }
    area += width;
  }
}

// A frame takes one cell on each side, so text stays inside it; frameAttr 0 means no frame and the
// full rectangle.
void OutputRegionOf(const TextWindow& w, int& l, int& t, int& r, int& b) {
  if (w.frameAttr != 0) {
    l = w.left + 1;
    t = w.top + 1;
    r = w.right - 1;
    b = w.bottom - 1;
  } else {
    l = w.left;
    t = w.top;
    r = w.right;
    b = w.bottom;
  }
}

// Has to run before currentWindow changes, since cursor and colour go into the record of the
// window losing the focus.
void SaveFocusState() {
  TextWindow* w = g_win.slots[g_win.currentWindow];
  if (!w) return;
  w->cursorColumn = uint8_t(platform::WhereX());
  w->cursorRow = uint8_t(platform::WhereY());
  w->textAttr = platform::TextAttr();
}

// Cursor positions are relative to the output region, so the region is set before GotoXY.
void Activate(int i) {
  const TextWindow& w = *g_win.slots[i];
  int l, t, r, b;
  OutputRegionOf(w, l, t, r, b);
  platform::SetTextAttr(w.textAttr);
  platform::SetOutputRegion(l, t, r, b);
  platform::GotoXY(w.cursorColumn, w.cursorRow);
}

// The title is held separately and has to be released while its record still exists.
void FreeWindow(TextWindow* w) {
  DisposeHeapString(w->title);
  delete w;
}

}  // namespace

WindowsState& Windows() { return g_win; }

void InitWindows() {
  // A fresh start: whatever an earlier run left behind is freed.
  for (int i = kWindowSlots - 1; i >= 0; --i) {
    if (g_win.slots[i]) FreeWindow(g_win.slots[i]);
    g_win.slots[i] = nullptr;
  }
  g_win.topWindow = 0;
  g_win.currentWindow = 0;
  g_win.refusedOpens = 0;
  platform::SetTextAttr(kDefaultTextAttr);
  TextWindow* root = new TextWindow;  // 1,1 .. 80,25, no frame, blank frame characters
  root->textAttr = kDefaultTextAttr;
  g_win.slots[0] = root;
  platform::SetOutputRegion(1, 1, 80, 25);
  // InitWindows may run again, but the exit handler is registered only once.
  if (!g_exitRegistered) {
    g_exitRegistered = true;
    std::atexit(AtExitCloseAll);
  }
}

void DrawFrame(const TextWindow& w) {
  if (w.frameAttr == 0) return;
  std::string_view title = HeapStringView(w.title);
  int n = PrintableCount(title);
  int s = w.left + (w.right - w.left - n) / 2;
  const FrameChars& f = w.frameChars;
  uint8_t a = w.frameAttr;
  platform::PutCell(w.left, w.top, f[0], a);
  for (int x = w.left + 1; x <= s; ++x) platform::PutCell(x, w.top, f[4], a);
  for (int x = s + n + 1; x <= w.right - 1; ++x) platform::PutCell(x, w.top, f[4], a);
  platform::PutCell(w.right, w.top, f[1], a);
  for (int y = w.top + 1; y <= w.bottom - 1; ++y) {
    platform::PutCell(w.left, y, f[6], a);
    platform::PutCell(w.right, y, f[7], a);
  }
  platform::PutCell(w.left, w.bottom, f[2], a);
  for (int x = w.left + 1; x <= w.right - 1; ++x) platform::PutCell(x, w.bottom, f[5], a);
  platform::PutCell(w.right, w.bottom, f[3], a);
  // Codes below 32 in the title change the colour of what follows and take no cell.
  int x = s + 1;
  for (unsigned char c : title) {
    // A colour code replaces the whole attribute: 14 gives 0Eh, 17 gives 10h.
    if (c < 16) {
      a = c;
    } else if (c < 32) {
      a = uint8_t((c - 16) * 16);
    } else {
      platform::PutCell(x++, w.top, c, a);
    }
  }
}

int OpenWindow(int left, int top, int right, int bottom, uint8_t textAttr, uint8_t frameAttr,
               const FrameChars& frameChars, const std::string& title) {
  if (!g_win.slots[0]) InitWindows();
  // A framed window needs at least 3 by 3 cells to leave one inside. Left and top are limited
  // first, so raising right to left + m cannot pass column 80.
  int m = frameAttr != 0 ? 2 : 0;
  if (left < 1) left = 1;
  if (top < 1) top = 1;
  if (left > 80 - m) left = 80 - m;
  if (top > 25 - m) top = 25 - m;
  if (right > 80) right = 80;
  if (bottom > 25) bottom = 25;
  if (right < left + m) right = left + m;
  if (bottom < top + m) bottom = top + m;

  std::string shown = title.size() > 255 ? title.substr(0, 255) : title;
  if (frameAttr == 0) {
    shown.clear();
  } else if (right - left - 1 < PrintableCount(shown)) {
    // A title too wide for the top line is replaced by asterisks: columns 1 to 10 give 8 of them.
    shown.assign(size_t(right - left - 1), '*');
  }

  // A new window goes on top of the slot order, so the top slot is brought to the front before the
  // covered cells are saved.
  if (g_win.currentWindow != g_win.topWindow) BringToFront(g_win.topWindow);
  if (g_win.topWindow == kWindowSlots - 1) {
    // Every slot is taken: the window is not opened, but counted, so that the caller's
    // matching CloseWindow closes nothing and last-in first-out order stays intact.
    g_win.refusedOpens++;
    return g_win.topWindow;
  }
  SaveFocusState();
  g_win.currentWindow++;
  TextWindow* w = new TextWindow;
  w->left = uint8_t(left);
  w->top = uint8_t(top);
  w->right = uint8_t(right);
  w->bottom = uint8_t(bottom);
  w->cursorColumn = 1;
  w->cursorRow = 1;
  w->textAttr = textAttr;
  w->frameAttr = frameAttr;
  w->frameChars = frameChars;
  NewHeapString(shown, w->title);
  g_win.slots[g_win.currentWindow] = w;
  w->savedArea.resize(size_t((right - left + 1) * (bottom - top + 1) * 2));
  // The covered cells have to be copied before the frame and the clearing overwrite them.
  CopyOut(*w, platform::ScreenCells(), w->savedArea.data());
  DrawFrame(*w);
  // Sets the output region to the inside of the frame, so the clearing that follows spares the
  // border.
  Activate(g_win.currentWindow);
  platform::ClearRegion();
  g_win.topWindow = g_win.currentWindow;
  return g_win.topWindow;
}

int OpenTitledWindow(int left, int top, int right, int bottom, const std::string& title) {
  return OpenWindow(left, top, right, bottom, kDefaultTextAttr, kDefaultFrameAttr,
                    kDefaultFrameChars, title);
}

int OpenPlainWindow(int left, int top, int right, int bottom) {
  return OpenTitledWindow(left, top, right, bottom, "");
}

int OpenStyledWindow(int left, int top, int right, int bottom, const WindowStyle& style) {
  return OpenWindow(left, top, right, bottom, style.textAttr, style.frameAttr, style.frameChars,
                    style.title);
}

void CloseWindow() {
  // Opens are refused only while the slots are full, so refused ones are the latest and are used
  // up before a real window closes.
  if (g_win.refusedOpens > 0) {
    g_win.refusedOpens--;
    return;
  }
  if (g_win.topWindow == 0) return;
  if (g_win.currentWindow != g_win.topWindow) BringToFront(g_win.topWindow);
  TextWindow* w = g_win.slots[g_win.topWindow];
  // The saved area matches what lies beneath only with the window in front, hence the BringToFront
  // before it.
  CopyIn(*w, w->savedArea.data(), platform::ScreenCells());
  FreeWindow(w);
  g_win.slots[g_win.topWindow] = nullptr;
  g_win.currentWindow = uint8_t(g_win.topWindow - 1);
  Activate(g_win.currentWindow);
  g_win.topWindow = g_win.currentWindow;
}

// Changes the stacking by swaps alone; slot numbers stay the same. Raising 1 of 3 takes off 3, 2
// and 1, lays 2 and 3 again and puts 1 on last. Numbers outside 0 to topWindow are ignored.
void BringToFront(int n) {
  if (n < 0 || n > g_win.topWindow || !g_win.slots[0]) return;
  SaveFocusState();
  int top = g_win.topWindow;
  int k = g_win.currentWindow;
  // The swaps run on a copy, so the screen cells change only once, with the finished arrangement.
  std::vector<uint8_t> copy(platform::ScreenCells(), platform::ScreenCells() + platform::kScreenBytes);
  uint8_t* s = copy.data();
  // Undo the arrangement of the current window k.
  if (k == 0) {
    // With the root in front the other windows are hidden in their saved areas; laying them from 1
    // upwards rebuilds the stack.
    for (int i = 1; i <= top; ++i) Swap(i, s);
  } else if (k < top) {
    // Exact reverse of the steps that raised k: k comes off first, then the others from the top
    // down, and then all from k upwards are laid again.
    Swap(k, s);
    for (int i = top; i >= k + 1; --i) Swap(i, s);
    for (int i = k; i <= top; ++i) Swap(i, s);
  }
  // Build the arrangement of n.
  if (n == 0) {
    for (int i = top; i >= 1; --i) Swap(i, s);
  } else if (n < top) {
    for (int i = top; i >= n; --i) Swap(i, s);
    for (int i = n + 1; i <= top; ++i) Swap(i, s);
    Swap(n, s);
  }
  g_win.currentWindow = uint8_t(n);
  std::memcpy(platform::ScreenCells(), s, platform::kScreenBytes);
  Activate(n);
}

// Moves only cursor, colour and output region. Unlike BringToFront it changes no cells, so the
// window may stay partly covered.
void FocusWindow(int n) {
  if (n < 0 || n > g_win.topWindow || !g_win.slots[0]) return;
  SaveFocusState();
  g_win.currentWindow = uint8_t(n);
  Activate(n);
}

void CloseAllWindows() {
  // Without a root there is nothing to close, so a repeated call, such as the one at exit, returns
  // at once.
  if (!g_win.slots[0]) return;
  while (g_win.topWindow > 0) CloseWindow();
  // CloseWindow stops at slot 0, so the root is freed here; the next OpenWindow builds a new one.
  FreeWindow(g_win.slots[0]);
  g_win.slots[0] = nullptr;
  g_win.currentWindow = 0;
}

int TopWindow() { return g_win.topWindow; }
int CurrentWindow() { return g_win.currentWindow; }
// Gives null for a free slot as well as for a number outside the table. The pointer is valid only
// until that window closes.
const TextWindow* WindowAt(int n) {
  return (n >= 0 && n < kWindowSlots) ? g_win.slots[n] : nullptr;
}

// Records the present cursor shape as the one ShowCursor restores.
void InitCursor() {
  uint8_t s, e;
  platform::GetCursorScanLines(s, e);
  g_win.cursorStart = s;
  g_win.cursorEnd = e;
}

void GetCursorShape(uint8_t& start, uint8_t& end) { platform::GetCursorScanLines(start, end); }

void SetCursorShape(uint8_t start, uint8_t end) {
  g_win.cursorStart = start;
  g_win.cursorEnd = end;
  platform::SetCursorScanLines(start, end);
}

// Leaves the stored shape in g_win alone, so ShowCursor can bring it back.
void HideCursor() { platform::SetCursorScanLines(0x20, 0); }

void ShowCursor() { platform::SetCursorScanLines(g_win.cursorStart, g_win.cursorEnd); }

}  // namespace tuikit
