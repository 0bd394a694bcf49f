/*
 * Holds the text screen in memory and converts text between code page 437 and Unicode. Drawing
 * calls only change the cells, cursor and bell counts in g_screen; the changes wait there until
 * PresentScreen calls the installed handler, which gets no arguments and must fetch the image
 * itself. Call InitScreen before reading the image, because until then its cells hold character 0
 * with attribute 0, not blanks. The converters share the table kCp437 and do not depend on the
 * screen.
 */
#include "platform/terminal/screen.h"

#include <cstring>

namespace platform {
namespace {

ScreenState g_screen;
// Lives outside ScreenState, so InitScreen leaves an installed handler in place.
void (*g_presentHandler)() = nullptr;

// Unicode for every code page 437 code.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Guards CellOffset, which checks nothing: column 81 of row 1 would give offset 160, the first
// cell of row 2, and column 0 would give -2.
bool InScreen(int x, int y) {
  return x >= 1 && x <= kScreenColumns && y >= 1 && y <= kScreenRows;
}


}  // namespace

// The range of `c` picks the length; the first byte carries the top bits and each later one six
// more, so 0x2502 becomes E2 94 82.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

void InitScreen() {
  // Assigning a fresh ScreenState sets the flag to false, so it is carried across by hand.
  bool mono = g_screen.monochrome;
  g_screen = ScreenState{};
  g_screen.monochrome = mono;
  for (int i = 0; i < kScreenBytes; i += 2) {
    g_screen.cells[i] = 0x20;
    g_screen.cells[i + 1] = 0x07;
  }
}

// The live image, not a copy: writes through this or ScreenCells pass no bounds check.
ScreenState& Screen() { return g_screen; }
uint8_t* ScreenCells() { return g_screen.cells; }

void PutCell(int x, int y, uint8_t ch, uint8_t attr) {
  if (!InScreen(x, y)) return;
  int o = CellOffset(x, y);
  g_screen.cells[o] = ch;
  g_screen.cells[o + 1] = attr;
}

uint8_t CellChar(int x, int y) { return InScreen(x, y) ? g_screen.cells[CellOffset(x, y)] : 0; }
uint8_t CellAttr(int x, int y) {
  return InScreen(x, y) ? g_screen.cells[CellOffset(x, y) + 1] : 0;
}

void SetHardwareCursor(int x, int y) {
  // Each axis is clamped by itself: (0, 30) becomes (1, 25).
  g_screen.cursorX = x < 1 ? 1 : (x > kScreenColumns ? kScreenColumns : x);
  g_screen.cursorY = y < 1 ? 1 : (y > kScreenRows ? kScreenRows : y);
}

void GetHardwareCursor(int& x, int& y) {
  x = g_screen.cursorX;
  y = g_screen.cursorY;
}

void SetCursorScanLines(uint8_t start, uint8_t end) {
  g_screen.cursorStart = start;
  g_screen.cursorEnd = end;
}

void GetCursorScanLines(uint8_t& start, uint8_t& end) {
  start = g_screen.cursorStart;
  end = g_screen.cursorEnd;
}

void RingBell() {
  g_screen.bellsPending++;
  g_screen.bellsTotal++;
}

bool ScreenIsMonochrome() { return g_screen.monochrome; }
void SetScreenMonochrome(bool on) { g_screen.monochrome = on; }

void PresentScreen() {
  g_screen.presents++;
  if (g_presentHandler) {
    g_presentHandler();
  }
  // Cleared only after the handler has run, so it can still read the count; with no handler the
  // bells are dropped.
  g_screen.bellsPending = 0;
}

void SetPresentHandler(void (*handler)()) { g_presentHandler = handler; }

// Places outside the screen come back as NUL bytes, so ScreenText(79, 1, 4) is two cells and two
// NULs.
std::string ScreenText(int x, int y, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s += char(CellChar(x + i, y));
  return s;
}

std::string ScreenRowText(int y) { return ScreenText(1, y, kScreenColumns); }

std::string ScreenRowAttrs(int y) {
  std::string s;
  for (int x = 1; x <= kScreenColumns; ++x) s += char(CellAttr(x, y));
  return s;
}

char32_t Cp437ToUnicode(uint8_t code) { return kCp437[code]; }

// ASCII passes through unchanged, control codes included, and `code` keeps its old value on false.
// Code 0 does not survive a round trip: its glyph is a space, which comes back as 0x20.
bool UnicodeToCp437(char32_t ch, uint8_t& code) {
  if (ch < 0x80) {
    code = uint8_t(ch);
    return true;
  }
  if (ch == 0x00A0) {  // no-break space: the PC's code FF
    code = 0xFF;
    return true;
  }
  for (int i = 1; i < 256; ++i) {
    // Printable ASCII was answered above. 0x7F is not skipped, because its entry is 0x2302, which
    // must be found here.
    if (i >= 0x20 && i < 0x7F) continue;
    if (kCp437[i] == ch) {
      code = uint8_t(i);
      return true;
    }
  }
  return false;
}

std::string Cp437ToUtf8(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) AppendUtf8(out, Cp437ToUnicode(c));
  return out;
}

// The lead byte tells how many bytes follow, each adding six bits: E2 94 82 yields 2, 0x94, then
// 0x2502, which is stored as B3.
std::string Utf8ToCp437(const std::string& utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char b = utf8[i];
    char32_t c = 0;
    int extra = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      // A continuation byte without its lead, or a byte from F8 up, is dropped alone.
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= utf8.size() || (static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    if (!ok) {
      // Only the lead byte is given up and the next byte is read afresh: E2 followed by 41 loses
      // E2 and keeps the A.
      ++i;
      continue;
    }
    i += extra + 1;
    uint8_t code;
    if (UnicodeToCp437(c, code)) out += char(code);
  }
  return out;
}

}  // namespace platform
