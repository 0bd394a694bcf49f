// The menu routine: draws items in one or more columns inside the focused window, lets the
// user move a highlight (keys through ReadEditKey) and choose, and returns the choice in
// the selection word. It never opens or closes windows itself.
//
// Selection word: on entry the low byte is the item to highlight first. On return 0 = Esc,
// n = item n chosen, n + MenuPrev / MenuNext = the user left towards the previous / next
// neighbour while n was highlighted (Left/Right in a pull-down, Up/Down in a bar),
// n + MenuHelp = "?" pressed on n.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tuikit {

constexpr uint16_t MenuPrev = 0x100;
constexpr uint16_t MenuNext = 0x200;
constexpr uint16_t MenuHelp = 0x8000;

struct MenuColours {
  uint8_t normal = 0x07;
  uint8_t selected = 0x78;
  uint8_t hotkey = 1;  // 0 = no hotkey marking
};
constexpr MenuColours DefaultMenuColours = {0x07, 0x78, 1};

void InitMenus();  // start-up step (the routine keeps no state between calls)

// x0, y0: position of item 1 relative to the focused window's output region. Items are
// the texts of records of itemSize bytes (each used up to itemSize - 1 characters); the
// first character is the hotkey. count and columns are corrected to at least 1 (and
// count to at most items.size()). displayOnly: draw and return at once.
void MenuSelect(int x0, int y0, int columnWidth, int columns, int itemSize,
                const std::vector<std::string>& items, int count, uint16_t& selection,
                bool displayOnly, uint8_t normalAttr, uint8_t selectedAttr, uint8_t hotkey);
void MenuSelectWith(int x0, int y0, int columnWidth, int columns, int itemSize,
                    const std::vector<std::string>& items, int count, uint16_t& selection,
                    bool displayOnly, const MenuColours& colours);
void MenuSelectDefault(int x0, int y0, int columnWidth, int columns, int itemSize,
                       const std::vector<std::string>& items, int count, uint16_t& selection,
                       bool displayOnly);

}  // namespace tuikit
