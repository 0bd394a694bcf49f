/*
 * Draws a menu and runs its key loop. MenuSelect works out the grid, draws the items with DrawItem
 * and moves the highlight until a key ends the loop; the result combines the item number with a
 * flag for how the user left. Items run down each column first. A single row acts as a bar and a
 * single column as a pull-down, which changes what the arrow keys do. The cursor is hidden
 * meanwhile, and the text attribute is put back on return.
 */
#include "tuikit/menus.h"

#include "platform/terminal/console.h"
#include "tuikit/keys.h"
#include "tuikit/windows.h"

namespace tuikit {
namespace {

// Only a to z change; codes from 128 on stay as they are, so such hotkeys must match exactly.
uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

// Geometry of one MenuSelect call. items points to the caller's vector and is not owned; item
// numbers count from 1.
struct Menu {
  int x0, y0, columnWidth, itemSize, count, rows, columns;
  const std::vector<std::string>* items;
  uint8_t hotkey;
};

std::string ItemText(const Menu& m, int i) {
  const std::string& s = (*m.items)[size_t(i - 1)];
  int limit = m.itemSize - 1;
  if (limit < 0) limit = 0;
  if (limit > 255) limit = 255;
  return s.size() > size_t(limit) ? s.substr(0, size_t(limit)) : s;
}

void DrawItem(const Menu& m, int i, uint8_t attr) {
  std::string text = ItemText(m, i);
  int len = int(text.size());
  // With 3 rows, item 5 lands in the second column, second row: 4 / 3 = 1 and 4 % 3 = 1.
  platform::GotoXY((i - 1) / m.rows * m.columnWidth + m.x0, (i - 1) % m.rows + m.y0);
  platform::SetTextAttr(attr);
  bool bar = m.rows == 1;
  int pad = 0;
  // Only a bar centres its items: width 10 and 5 characters give 2 blanks before and 3 after, so
  // the highlight fills the column.
  if (bar && m.columnWidth > len) pad = (m.columnWidth - len) / 2;
  for (int k = 0; k < pad; ++k) platform::WriteChar(' ');
  if (len > 0) {
    // Flipping the intensity bit sets the hotkey off in either colour: 07h becomes 0Fh, 78h
    // becomes 70h.
    platform::SetTextAttr(m.hotkey ? uint8_t(attr ^ 0x08) : attr);
    platform::WriteChar(uint8_t(text[0]));
    platform::SetTextAttr(attr);
    int rest = len - 1 < m.columnWidth ? len - 1 : m.columnWidth;
    for (int k = 0; k < rest; ++k) platform::WriteChar(uint8_t(text[size_t(k + 1)]));
  }
  if (bar) {
    for (int k = 0; k < m.columnWidth - len - pad; ++k) platform::WriteChar(' ');
  }
}

// An empty item gives 0, which no hotkey matches because only keys above 32 are compared.
uint8_t FirstUpper(const Menu& m, int i) {
  std::string t = ItemText(m, i);
  return t.empty() ? 0 : Upper(uint8_t(t[0]));
}

}  // namespace

void InitMenus() {}

void MenuSelect(int x0, int y0, int columnWidth, int columns, int itemSize,
                const std::vector<std::string>& items, int count, uint16_t& selection,
                bool displayOnly, uint8_t normalAttr, uint8_t selectedAttr, uint8_t hotkey) {
  uint8_t savedAttr = platform::TextAttr();
  HideCursor();
  if (count > int(items.size())) count = int(items.size());
  if (count < 1 || columns < 1) {
    // Nothing to choose from: the menu reads no keys and reports Esc.
    selection = 0;
    platform::SetTextAttr(savedAttr);
    ShowCursor();
    return;
  }
  Menu m{x0, y0, columnWidth, itemSize, count, 0, 0, &items, hotkey};
  // Rounds the rows up, then drops columns left empty: 5 items in 4 columns give 2 rows and so 3
  // columns.
  m.rows = (count + columns - 1) / columns;
  m.columns = (count - 1) / m.rows + 1;
  // Dropping the high byte lets a caller pass the last result back: 0203h highlights item 3 again.
  int sel = selection & 0xFF;
  if (sel == 0 || sel > count) sel = 1;
  for (int i = 1; i <= count; ++i) DrawItem(m, i, i == sel ? selectedAttr : normalAttr);
  int result = sel;
  if (!displayOnly) {
    // A single item counts as both pull-down and bar, so all four arrows leave the menu.
    bool pullDown = m.columns == 1;
    bool bar = m.columns == count;  // one row
    int shown = sel;
    for (;;) {
      if (shown != sel) {
        DrawItem(m, shown, normalAttr);
        DrawItem(m, sel, selectedAttr);
        shown = sel;
      }
      uint8_t key = ReadEditKey(platform::KeyUse::kCommands).ch;
      bool done = false;
      switch (key) {
        case 18:
          sel = 1;
          break;
        case 3:
          sel = count;
          break;
        case 19:
          if (pullDown) {
            result = sel + MenuPrev;
            done = true;
          } else if (sel > m.rows) {
            sel -= m.rows;
          } else if (sel > 1) {
            // From the first column, Left goes to the last column of the row above. With 7 items
            // in 3 rows, item 2 goes to 7; item 3 gives 8, past the end, and steps back to 5.
            sel = (m.columns - 1) * m.rows + sel - 1;
            if (sel > count) sel -= m.rows;
          }
          break;
        case 4:
          if (pullDown) {
            result = sel + MenuNext;
            done = true;
          } else if (sel + m.rows <= count) {
            sel += m.rows;
          } else if ((sel - 1) % m.rows != m.rows - 1) {
            // Past the last column, Right goes to the start of the next row, so 7 goes to 2 in a
            // grid of 3 rows; the bottom row stays put.
            sel = (sel - 1) % m.rows + 2;
          }
          break;
        case 5:
          if (bar) {
            result = sel + MenuPrev;
            done = true;
          } else if (sel > 1) {
            sel--;
          }
          break;
        case 24:
          if (bar) {
            result = sel + MenuNext;
            done = true;
          } else if (sel < count) {
            sel++;
          }
          break;
        case 27:
          // A bar of several items ignores Esc.
          if (m.rows > 1 || count == 1) {
            result = 0;
            done = true;
          }
          break;
        case 32:
          sel = sel % count + 1;
          break;
        case '?':
          result = sel + MenuHelp;
          done = true;
          break;
        case 13:
          result = sel;
          done = true;
          break;
        default:
          if (key > 32) {
            uint8_t k = Upper(key);
            // Starts behind the current item and wraps, so among items sharing a letter the next
            // one is chosen; the current item is tested last, after the loop.
            for (int i = sel % count + 1; i != sel; i = i % count + 1) {
              if (FirstUpper(m, i) == k) {
                sel = i;
                break;
              }
            }
            if (FirstUpper(m, sel) == k) {
              // The key loop is about to end, so the redraw at its top would not run again to show
              // the choice.
              if (shown != sel) {
                DrawItem(m, shown, normalAttr);
                DrawItem(m, sel, selectedAttr);
                shown = sel;
              }
              result = sel;
              done = true;
            }
          }
          break;
      }
      if (done) break;
    }
  }
  selection = uint16_t(result);
  platform::SetTextAttr(savedAttr);
  ShowCursor();
}

void MenuSelectWith(int x0, int y0, int columnWidth, int columns, int itemSize,
                    const std::vector<std::string>& items, int count, uint16_t& selection,
                    bool displayOnly, const MenuColours& c) {
  MenuSelect(x0, y0, columnWidth, columns, itemSize, items, count, selection, displayOnly,
             c.normal, c.selected, c.hotkey);
}

void MenuSelectDefault(int x0, int y0, int columnWidth, int columns, int itemSize,
                       const std::vector<std::string>& items, int count, uint16_t& selection,
                       bool displayOnly) {
  MenuSelectWith(x0, y0, columnWidth, columns, itemSize, items, count, selection, displayOnly,
                 DefaultMenuColours);
}

}  // namespace tuikit
