// The 80x25 text screen image: one character (code page 437) and one attribute byte per
// cell, 4000 bytes row by row, exactly like PC text memory. This image is the one truth
// about the screen; the toolkit and the editor write it directly. PresentScreen copies it
// to the terminal when a terminal is running (platform/terminal/terminal.h); otherwise the image is
// plain memory (the virtual screen the tests read back).
#pragma once
#include <cstdint>
#include <string>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;  // 4000

// Byte offset of the character of cell (x, y), both from 1; the attribute follows it.
constexpr int CellOffset(int x, int y) { return ((y - 1) * kScreenColumns + (x - 1)) * 2; }

struct ScreenState {
  uint8_t cells[kScreenBytes] = {};
  int cursorX = 1;              // hardware cursor, screen coordinates from 1
  int cursorY = 1;
  uint8_t cursorStart = 6;      // cursor scan lines as the video BIOS keeps them;
  uint8_t cursorEnd = 7;        // start line with bit 5 set (0x20) = hidden
  bool monochrome = false;      // display has no colours (set by the terminal back end)
  int bellsPending = 0;         // BEL characters written since the last present
  int bellsTotal = 0;           // every BEL since InitScreen (for tests)
  int presents = 0;             // number of PresentScreen calls since InitScreen
};

// Fresh screen: all cells blank (0x20) with attribute 0x07, cursor 1,1 shape 6/7,
// counters zero. Keeps the monochrome flag of a running terminal.
void InitScreen();
ScreenState& Screen();

// The 4000 bytes of the screen image (character, attribute, character, ...).
uint8_t* ScreenCells();

// Cell access with screen coordinates from 1; out-of-range cells are ignored / read as 0.
void PutCell(int x, int y, uint8_t ch, uint8_t attr);
uint8_t CellChar(int x, int y);
uint8_t CellAttr(int x, int y);

// Hardware cursor position (screen coordinates from 1, clamped to the screen).
void SetHardwareCursor(int x, int y);
void GetHardwareCursor(int& x, int& y);
// Cursor shape as video-BIOS scan lines. Start line 6-7 is the usual underline, smaller
// start lines give bigger cursors (shown as a block where the terminal can), a start line
// with bit 5 set (0x20) or a start line above the end line hides the cursor.
void SetCursorScanLines(uint8_t start, uint8_t end);
void GetCursorScanLines(uint8_t& start, uint8_t& end);

// Rings the terminal bell at the next present.
void RingBell();

// True when the display shows no colours: the programs then use their monochrome colour
// sets (the display-adapter query of the PC). Tests may set it.
bool ScreenIsMonochrome();
void SetScreenMonochrome(bool on);

// Shows the image on the terminal (only what changed since the last present). Called
// before every wait for a key and every delay. Without a running terminal it only counts.
void PresentScreen();
// Installed by the terminal back end; nullptr = no terminal (virtual screen).
void SetPresentHandler(void (*handler)());

// Helpers for tests and diagnostics: row y (from 1) as 80 code page 437 characters, the
// same row as 80 attribute bytes, and a part of a row.
std::string ScreenRowText(int y);
std::string ScreenRowAttrs(int y);
std::string ScreenText(int x, int y, int length);

// Code page 437 <-> Unicode. Every code has a glyph (0 shows as a blank, 1..31 and 127
// as the PC's symbols). UnicodeToCp437 gives false when the character has no CP437 form.
char32_t Cp437ToUnicode(uint8_t code);
bool UnicodeToCp437(char32_t ch, uint8_t& code);
// Converts CP437 text to UTF-8 and back (characters with no CP437 form are dropped).
std::string Cp437ToUtf8(const std::string& cp437);
std::string Utf8ToCp437(const std::string& utf8);
// Appends the UTF-8 form of one character.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace platform
