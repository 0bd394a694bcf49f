// The pull-downs of velko's bar (File, Compile, Hexedit, Options) as one loop: each
// menu gives its window, its items with what choosing them does, and where the bar
// stands once the user leaves it; the menu routine draws the items and reads the keys.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shell {

// One item of a pull-down: what choosing it does.
struct PullDownItem {
  void (*action)(ShellState& s);
  // The item leads on to the next title, as Right on item 1 does.
  bool leadsOn = false;
};

struct PullDown {
  int left, top, right, bottom;  // window
  const std::vector<std::string>& texts;
  std::vector<PullDownItem> items;  // in the order of texts
  // MainState after Esc, Left and Right; 0 keeps it ("?" always keeps it).
  uint16_t onEsc, onPrev, onNext;
  bool opensOnFirst;        // opens on item 1, not on the item chosen last
  bool keepsLeftItem;       // reopens on the item it was left on, not only the one chosen
  bool nextOpensAtOnce;     // leaving Right on item 1 opens the next title at once
  int itemWidth;            // the highlight bar's width
  void (*onOpen)(ShellState& s);  // draws what stands beside the items, or nullptr
};

// Runs `menu` with `remembered` as its item memory, item actions as chosen, until the
// user leaves with Esc, Left, Right or "?", or an item asks the program to quit; then
// sets MainState by the way the user left.
void RunPullDown(ShellState& s, const PullDown& menu, uint16_t& remembered);

}  // namespace shell
