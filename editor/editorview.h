// The full-screen source editor: its state, the view of the text in the current window,
// the status line, and the cursor movements and scrolling the commands share.
//
// The window (opened and selected by the caller, at least `width` columns and `height`
// rows) shows text rows 1 .. lastCursorRow + 1 below an optional status line in window
// row 1. Text rows are written straight into the screen image at the window's top-left
// corner. The cursor moves only within rows 1 .. lastCursorRow, so the lowest row always
// shows the line below the lowest cursor row. Columns hScroll + 1 .. hScroll + width of
// each line are visible.
//
// The line under the cursor is edited in `lineBuffer`; CommitLine stores it into the text
// (trailing blanks removed). Every redraw of stored lines that covers the cursor row comes
// after a CommitLine.
#pragma once
#include <cstdint>
#include <string>

#include "editor/editortext.h"

namespace editor {

// Control codes the editor works with (keys arrive translated, see tuikit/keys.h).
namespace key {
constexpr uint8_t kCtrlA = 0x01, kCtrlC = 0x03, kCtrlD = 0x04, kCtrlE = 0x05, kCtrlF = 0x06,
                  kCtrlG = 0x07, kCtrlH = 0x08, kTab = 0x09, kLF = 0x0A, kCtrlK = 0x0B,
                  kCtrlL = 0x0C, kEnter = 0x0D, kCtrlN = 0x0E, kCtrlP = 0x10, kCtrlQ = 0x11,
                  kCtrlR = 0x12, kCtrlS = 0x13, kCtrlT = 0x14, kCtrlU = 0x15, kCtrlV = 0x16,
                  kCtrlW = 0x17, kCtrlX = 0x18, kCtrlY = 0x19, kCtrlZ = 0x1A, kEsc = 0x1B;
}  // namespace key

// Option bits of a search (letters U W B G N).
namespace option {
constexpr uint8_t kIgnoreCase = 1, kWholeWords = 2, kBackwards = 4, kGlobal = 8,
                  kNoQuestions = 16;
}  // namespace option

enum class SearchKind { kFind, kReplace };

struct EditorState {
  // ---- kept for the whole program run ----
  bool overwriteMode = false;
  uint8_t repeatKey = 0;        // control code of the repeatable command that runs, or 0
  bool editingAllowed = true;   // false while a block is being marked
  std::string searchText;       // up to 32 characters each
  std::string replaceText;
  std::string optionText;
  uint8_t searchOptions = 0;    // option:: bits
  SearchKind lastSearchKind = SearchKind::kFind;
  bool showEachReplace = true;
  // Line ends and encoding of the file the edited text came from: ^K W writes blocks in
  // it. The caller of EditText sets it (a new file's format otherwise).
  TextFormat fileFormat;

  // ---- one editor run ----
  EditorText* text = nullptr;   // the list being edited
  int cursorColumn = 1;         // 1..256
  int cursorRow = 1;            // 1..lastCursorRow
  uint32_t cursorLineNo = 1;
  int width = 75;
  int height = 18;
  bool statusLine = true;
  int topOffset = 1;            // 1 with the status line, else 0
  int lastCursorRow = 16;       // height - 2 with the status line, height - 1 without
  LineNode* currentLine = nullptr;
  std::string lineBuffer;       // working copy of the cursor line
  int hScroll = 0;              // columns scrolled out at the left
  uint8_t key = 0;              // key code read last
  int originX = 1, originY = 1; // screen cell of window cell (1, 1)
  bool changed = false;         // the run changed the text
  std::string helpError;        // a help-file read error that ended the run
  int64_t lastKeyPollUs = -1000000;  // when the keyboard was last asked for a waiting key
};

EditorState& Editor();
// Program start (and each test): every setting as at program start.
void InitEditor();

struct EditResult {
  bool changed = false;   // lines were edited, inserted or removed
  std::string error;      // non-empty: a help-file error ended the run (text intact)
};

// Runs the editor on `text` in the focused window until the user leaves it (Esc, F10,
// ^K D/X/S/Q/M/Enter). On return the cursor line is committed, the three cursor variables
// hold the final position and `text` the edited list (never empty afterwards); nothing is
// released. A cursor line number beyond the text starts on the last line.
EditResult EditText(EditorText& text, uint16_t& cursorColumn, uint16_t& cursorRow,
                    uint32_t& cursorLineNo, int width = 75, int height = 18,
                    bool statusLine = true);

// ---- operations shared by the commands, blocks and search ----
void InitView();
void CommitLine();
void TrimLine();
void PadLine();
LineNode* TopLine();
// Draws line columns `fromColumn` .. hScroll + width of `text` into text row `row`.
void DrawLine(std::string_view text, int fromColumn, int row);
// Draws text rows startRow .. lastCursorRow + 1 from `line` on (blank rows after the
// end). While a repeatable command runs, a waiting key equal to it abandons the drawing
// (key keeps it); any other waiting key is read and dropped. A finished drawing sets key 0.
void RedrawFrom(LineNode* line, int startRow);
void ShowStatus();
void ShowPosition();
void ApplyHorizontalScroll();
void PlaceCursor();
// Bright and normal intensity of the console text attribute.
void HighVideo();
void NormalVideo();
// True when a key can be read at once (queued codes first, then the keyboard).
bool KeyWaiting();
void Bell();

void LineDown();
void LineUp();
// One line down or up for commands that move as a side effect (Enter, Backspace at
// column 1, word motions): with repeatable false no key is read while drawing, so keys
// typed ahead are neither lost nor taken as repetitions.
void LineDownStep(bool repeatable);
void LineUpStep(bool repeatable);
void PageDown();
void PageUp();
void ScrollTextUp();
void ScrollTextDown();
void GoTextStart();
void GoTextEnd();
void GoScreenTop();
void GoScreenBottom();

}  // namespace editor
