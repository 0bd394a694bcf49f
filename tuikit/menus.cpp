#include "tuikit/menus.h"

namespace tuikit {

void InitMenus() {}

void MenuSelect(int, int, int, int, int, const std::vector<std::string>&, int,
                uint16_t& selection, bool, uint8_t, uint8_t, uint8_t) {
  selection = 0;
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
