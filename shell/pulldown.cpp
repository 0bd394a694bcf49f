#include "shell/pulldown.h"

#include "tuikit/menus.h"
#include "tuikit/windows.h"

namespace shell {

void RunPullDown(ShellState& s, const PullDown& menu, uint16_t& remembered) {
  tuikit::OpenStyledWindow(menu.left, menu.top, menu.right, menu.bottom, s.shellStyle);
  if (menu.onOpen != nullptr) menu.onOpen(s);
  if (menu.opensOnFirst) remembered = 1;
  uint16_t sel = remembered;
  for (;;) {
    sel = remembered;
    tuikit::MenuSelectWith(1, 1, 13, 1, menu.itemWidth, menu.texts, int(menu.items.size()),
                           sel, false, s.shellColours);
    if (sel == 0 || (sel & 0xFF00) != 0) break;
    remembered = sel;
    const PullDownItem& item = menu.items[sel - 1];
    item.action(s);
    if (item.leadsOn) {
      sel = tuikit::MenuNext | 1;
      break;
    }
    if (s.exitRequested) break;
  }
  if (menu.keepsLeftItem && (sel & 0xFF) != 0) remembered = sel & 0xFF;
  s.openAtOnce = false;
  uint16_t state = 0;
  if ((sel & tuikit::MenuHelp) != 0) {
    // "?" leaves MainState as it is
  } else if ((sel & tuikit::MenuNext) != 0) {
    state = menu.onNext;
    s.openAtOnce = menu.nextOpensAtOnce && sel == (tuikit::MenuNext | 1);
  } else if ((sel & tuikit::MenuPrev) != 0) {
    state = menu.onPrev;
  } else if (sel == 0) {
    state = menu.onEsc;
  }
  if (state != 0) s.mainState = state;
  tuikit::CloseWindow();
}

}  // namespace shell
