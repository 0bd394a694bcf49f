#include "platform/terminal/painter.h"

#include <term.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

std::string CapParam(const TerminalCaps& caps, const std::string& cap, int a, int b) {
  if (cap.empty()) return "";
  const char* s = tparm(const_cast<char*>(cap.c_str()), a, b, 0, 0, 0, 0, 0, 0, 0);
  if (s == nullptr) return "";
  std::string out;
  while (*s) {
    bool padded = false;
    if (s[0] == '$' && s[1] == '<') {
      for (const auto& [delay, bytes] : caps.padding) {
        if (std::strncmp(s, delay.c_str(), delay.size()) == 0) {
          out += bytes;
          s += delay.size();
          padded = true;
          break;
        }
      }
    }
    if (!padded) out += *s++;
  }
  return out;
}

void ForgetShown(PaintState& p) {
  p.shownValid = false;
  p.termX = p.termY = -1;
  p.termAttr = -1;
  p.regionTop = p.regionBottom = -1;
  p.cursorVisible = -1;
  p.cursorShapeSent = -1;
  for (bool& d : p.rowDirty) d = false;
  p.tooSmallShown = false;
}

std::string ClearAndForget(const TerminalCaps& caps, PaintState& p) {
  ForgetShown(p);
  return caps.resetSeq + caps.clearSeq;
}

namespace {

// PC colour numbers in the order of the terminal's colours.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// prev: the attribute in effect (-1 unknown). With 16 colours the attribute is only a
// foreground and a background colour, so a change sends just the colour that changed.
void AppendAttr(std::string& o, const TerminalCaps& c, uint8_t attr, int prev) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  if (c.colours >= 16 && !c.setafSeq.empty() && prev >= 0) {
    if ((prev & 0x0F) != fg) o += CapParam(c, c.setafSeq, kPcToAnsi[fg & 7] + ((fg & 8) ? 8 : 0));
    if (((prev >> 4) & 0x07) != bg) o += CapParam(c, c.setabSeq, kPcToAnsi[bg]);
    return;
  }
  o += c.resetSeq;
  if (c.colours >= 16 && !c.setafSeq.empty()) {
    o += CapParam(c, c.setafSeq, kPcToAnsi[fg & 7] + ((fg & 8) ? 8 : 0));
    o += CapParam(c, c.setabSeq, kPcToAnsi[bg]);
  } else if (c.colours >= 8 && !c.setafSeq.empty()) {
    if (fg & 8) o += c.boldSeq;
    o += CapParam(c, c.setafSeq, kPcToAnsi[fg & 7]);
    o += CapParam(c, c.setabSeq, kPcToAnsi[bg]);
  } else {
    // No colours: light backgrounds as reverse video, intensity as bold.
    if (fg & 8) o += c.boldSeq;
    if (bg != 0 && (fg & 7) == 0) o += c.reverseSeq;
  }
}

std::string Repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Keeps the shorter of two ways; an empty way means there is none.
void Shorter(std::string& best, bool& have, std::string way) {
  if (way.empty()) return;
  if (!have || way.size() < best.size()) {
    best = std::move(way);
    have = true;
  }
}

// Line feeds from row y down by n rows only move the cursor: none of the rows passed is
// the bottom of the scroll region or of the screen, where a line feed scrolls.
bool LineFeedsOnlyMove(const TerminalCaps& c, const PaintState& p, int y, int n) {
  if (c.lineFeedSeq.empty() || p.regionBottom < 0) return false;
  for (int r = y; r < y + n; ++r)
    if (r == p.regionBottom || r >= p.rows) return false;
  return true;
}

// Cursor-up steps from row y by n rows only move the cursor: none starts at the top of
// the scroll region, where cursor up stops.
bool UpStepsOnlyMove(const TerminalCaps& c, const PaintState& p, int y, int n) {
  if (c.upSeq.empty() || p.regionTop < 0) return false;
  for (int r = y; r > y - n; --r)
    if (r == p.regionTop || r <= 1) return false;
  return true;
}

// The cheapest way from column x0 to column x1 in one row ("" when x0 == x1; have false
// when there is no way but cup).
std::string AlongRow(const TerminalCaps& c, int x0, int x1, bool& have) {
  std::string best;
  have = x0 == x1;
  if (have) return best;
  if (x1 == 1) Shorter(best, have, c.crSeq);
  if (x1 < x0 && x0 - x1 <= 4) Shorter(best, have, Repeated(c.leftSeq, x0 - x1));
  if (x1 == x0 + 1) Shorter(best, have, c.rightSeq);
  if (x1 > x0) Shorter(best, have, CapParam(c, c.cufSeq, x1 - x0));
  Shorter(best, have, CapParam(c, c.hpaSeq, x1 - 1));
  return best;
}

// The same for rows y0 to y1 in one column.
std::string AlongColumn(const TerminalCaps& c, const PaintState& p, int y0, int y1, bool& have) {
  std::string best;
  have = y0 == y1;
  if (have) return best;
  if (y1 > y0 && y1 - y0 <= 4 && LineFeedsOnlyMove(c, p, y0, y1 - y0))
    Shorter(best, have, Repeated(c.lineFeedSeq, y1 - y0));
  if (y1 < y0 && y0 - y1 <= 2 && UpStepsOnlyMove(c, p, y0, y0 - y1))
    Shorter(best, have, Repeated(c.upSeq, y0 - y1));
  Shorter(best, have, CapParam(c, c.vpaSeq, y1 - 1));
  return best;
}

// The cheapest way to the cell: cup, or from where the cursor is (a row motion and a
// column motion, or a carriage return first).
std::string WayTo(const TerminalCaps& c, const PaintState& p, int x, int y) {
  std::string best = CapParam(c, c.cupSeq, y - 1, x - 1);
  const int x0 = p.termX, y0 = p.termY;
  if (x0 < 1 || y0 < 1) return best;
  bool haveV = false, haveH = false;
  std::string v = AlongColumn(c, p, y0, y, haveV);
  std::string h = AlongRow(c, x0, x, haveH);
  if (haveV && haveH && v.size() + h.size() < best.size()) best = v + h;
  if (!c.crSeq.empty() && haveV) {
    std::string h1 = AlongRow(c, 1, x, haveH);
    if (haveH && c.crSeq.size() + v.size() + h1.size() < best.size())
      best = c.crSeq + v + h1;
  }
  return best;
}

void MoveTo(std::string& o, const TerminalCaps& c, PaintState& p, int x, int y) {
  if (p.termX == x && p.termY == y) return;
  o += WayTo(c, p, x, y);
  p.termX = x;
  p.termY = y;
}

// The text a terminal smaller than the screen shows instead.
std::string TooSmallText(const TerminalCaps& c, const PaintState& p) {
  std::string o = c.resetSeq + c.clearSeq + c.hideSeq;
  char msg[160];
  std::snprintf(msg, sizeof msg, "Terminal too small: %dx%d, needs 80x25.", p.cols, p.rows);
  o += CapParam(c, c.cupSeq, 0, 0);
  o += std::string(msg).substr(0, size_t(p.cols));
  return o;
}

bool IsBlank(uint8_t ch) { return ch == 0x20 || ch == 0x00; }

bool ShowsColours(const TerminalCaps& c) { return c.colours >= 8 && !c.setafSeq.empty(); }

// Whether a cell shown as (oldCh, oldAttr) already looks like (ch, attr): the same, or
// with colours both blank on the same background (a blank looks the same in every
// foreground colour).
bool LooksSame(const TerminalCaps& c, uint8_t ch, uint8_t attr, uint8_t oldCh, uint8_t oldAttr) {
  if (ch == oldCh && attr == oldAttr) return true;
  return ShowsColours(c) && IsBlank(ch) && IsBlank(oldCh) && (attr & 0x70) == (oldAttr & 0x70);
}

// Row y of the image looks like row fromY of what the terminal shows.
bool RowsEqual(const TerminalCaps& c, const uint8_t* cells, int y, const uint8_t* shown, int fromY) {
  const uint8_t* a = cells + CellOffset(1, y);
  const uint8_t* b = shown + CellOffset(1, fromY);
  if (std::memcmp(a, b, size_t(kScreenColumns) * 2) == 0) return true;
  for (int i = 0; i < kScreenColumns * 2; i += 2)
    if (!LooksSame(c, a[i], a[i + 1], b[i], b[i + 1])) return false;
  return true;
}

// A view that moved by one row (the editor's line steps, a scrolling pane) is shown by
// scrolling that band of the terminal, so that only the row coming in is drawn. Looks for
// the longest band of rows that each show what the terminal has one row below (dir +1)
// or above (dir -1) and not what it has in place; three rows at least.
void ScrollShiftedRows(std::string& o, const TerminalCaps& c, PaintState& p, const uint8_t* cells) {
  if (!p.shownValid || c.csrSeq.empty() || c.scrollUpSeq.empty() ||
      c.scrollDownSeq.empty())
    return;
  int bestDir = 0, bestFirst = 0, bestLength = 0;
  for (int dir : {1, -1}) {
    int first = 0, length = 0;
    for (int y = 1; y <= kScreenRows; ++y) {
      int from = y + dir;
      bool shifted = from >= 1 && from <= kScreenRows && !p.rowDirty[y] &&
                     !p.rowDirty[from] && RowsEqual(c, cells, y, p.shown, from) &&
                     !RowsEqual(c, cells, y, p.shown, y);
      if (shifted) {
        if (length == 0) first = y;
        ++length;
        if (length > bestLength) {
          bestDir = dir;
          bestFirst = first;
          bestLength = length;
        }
      } else {
        length = 0;
      }
    }
  }
  if (bestLength < 3) return;
  // The region covers the band and the row it comes from; scrolling it by one row moves
  // the band into place and leaves one blank row at the other end. The region stays set
  // for the next step of the same view (every other drawing places the cursor itself,
  // and every way out resets it).
  int top = bestDir > 0 ? bestFirst : bestFirst - 1;
  int bottom = top + bestLength;
  // A band that is the region already set plus the row it brings in (that row shows
  // what the row beyond the region shows now, often a blank framed row under a window's
  // text, as an empty line comes in) is scrolled in the region as it is, when that row
  // beyond stays as it is: both ways then draw the same cells into one row brought in
  // blank, and setting the region would cost its string and a motion now and the same
  // again on the view's next step.
  if (p.regionTop >= 1 && bestFirst == p.regionTop &&
      bestLength == p.regionBottom - p.regionTop + 1) {
    const int beyond = bestDir > 0 ? p.regionBottom + 1 : p.regionTop - 1;
    if (beyond >= 1 && beyond <= kScreenRows && !p.rowDirty[beyond] &&
        RowsEqual(c, cells, beyond, p.shown, beyond)) {
      top = p.regionTop;
      bottom = p.regionBottom;
      bestLength = bottom - top;
    }
  }
  if (p.regionTop != top || p.regionBottom != bottom) {
    o += CapParam(c, c.csrSeq, top - 1, bottom - 1);
    p.regionTop = top;
    p.regionBottom = bottom;
    p.termX = p.termY = -1;  // setting the region moves the cursor
  }
  const int edge = bestDir > 0 ? bottom : top;
  MoveTo(o, c, p, p.termX >= 1 && p.termY >= 1 ? p.termX : 1, edge);
  o += bestDir > 0 ? c.scrollUpSeq : c.scrollDownSeq;
  uint8_t* shown = p.shown;
  size_t rowBytes = size_t(kScreenColumns) * 2;
  if (bestDir > 0) {
    std::memmove(shown + CellOffset(1, top), shown + CellOffset(1, top + 1),
                 rowBytes * size_t(bestLength));
  } else {
    std::memmove(shown + CellOffset(1, top + 1), shown + CellOffset(1, top),
                 rowBytes * size_t(bestLength));
  }
  // A terminal with background colour erase fills the new row with blanks of the
  // background in effect; any other fills it with its own default colours, which are
  // not known, so the row is drawn whole.
  if (c.bce && ShowsColours(c) && p.termAttr >= 0) {
    for (int x = 1; x <= kScreenColumns; ++x) {
      shown[CellOffset(x, edge)] = ' ';
      shown[CellOffset(x, edge) + 1] = uint8_t(p.termAttr);
    }
  } else {
    p.rowDirty[edge] = true;
  }
}

// Cells drawn in one present that stay under this many bytes are drawn with the cursor
// shown: the terminal takes them in one write, so hiding and showing it again would only
// add bytes. Larger drawings hide it, so that it does not run across the screen.
constexpr size_t kHideCursorAbove = 256;

// Sets the attribute for drawing the cell, unless what is in effect already draws it
// right: a blank looks the same in every foreground colour.
void AttrFor(std::string& o, const TerminalCaps& c, PaintState& p, uint8_t ch, uint8_t attr) {
  const int now = p.termAttr;
  if (now == attr) return;
  if (now >= 0 && ShowsColours(c) && IsBlank(ch) && (now & 0x70) == (attr & 0x70)) return;
  AppendAttr(o, c, attr, now);
  p.termAttr = attr;
}

// The bytes that draw the cell with the attribute in effect, or "" when they would draw
// it in another colour.
std::string CellBytes(const TerminalCaps& c, const PaintState& p, uint8_t ch, uint8_t attr) {
  const int now = p.termAttr;
  bool fits = now == attr || (now >= 0 && ShowsColours(c) && IsBlank(ch) &&
                              (now & 0x70) == (attr & 0x70));
  std::string out;
  if (fits) AppendUtf8(out, Cp437ToUnicode(ch));
  return out;
}

// The cells one present has to draw. `need`: the terminal does not show the cell as the
// image has it; `done`: drawn by this present.
struct Drawing {
  const uint8_t* cells = nullptr;
  bool need[kScreenRows + 1][kScreenColumns + 1] = {};
  bool done[kScreenRows + 1][kScreenColumns + 1] = {};
};

void NoteDrawn(PaintState& p, Drawing& d, int x, int y) {
  const int off = CellOffset(x, y);
  p.shown[off] = d.cells[off];
  p.shown[off + 1] = d.cells[off + 1];
  d.done[y][x] = true;
}

// To cell (x, y). The cells of the row between the cursor and x may be written again (or
// for the first time) when that is shorter than a cursor motion and the attribute in
// effect draws them right.
void ReachCell(std::string& o, const TerminalCaps& c, PaintState& p, Drawing& d, int x, int y) {
  if (p.termY == y && p.termX >= 1 && p.termX < x && x - p.termX <= 8) {
    std::string again;
    bool fits = true;
    for (int gx = p.termX; gx < x && fits; ++gx) {
      std::string b = CellBytes(c, p, d.cells[CellOffset(gx, y)], d.cells[CellOffset(gx, y) + 1]);
      fits = !b.empty();
      again += b;
    }
    if (fits && again.size() <= WayTo(c, p, x, y).size()) {
      o += again;
      for (int gx = p.termX; gx < x; ++gx) NoteDrawn(p, d, gx, y);
      p.termX = x;
      return;
    }
  }
  MoveTo(o, c, p, x, y);
}

// Where the terminal erases with the current background colour, a run of blanks from
// (x, y) is erased in one go when that is clearly shorter than writing the blanks.
// Returns the cells erased (0: none).
int EraseRun(std::string& o, const TerminalCaps& c, PaintState& p, Drawing& d, int x, int y) {
  if (!c.bce || !ShowsColours(c)) return 0;
  const uint8_t attr = d.cells[CellOffset(x, y) + 1];
  int end = x, toDraw = 0;
  while (end <= kScreenColumns && IsBlank(d.cells[CellOffset(end, y)]) &&
         (d.cells[CellOffset(end, y) + 1] & 0x70) == (attr & 0x70)) {
    if (d.need[y][end] && !d.done[y][end]) ++toDraw;
    ++end;
  }
  const int run = end - x;
  // el erases to the terminal's right edge: only when that is the screen's.
  std::string erase = end > kScreenColumns && p.cols == kScreenColumns && !c.elSeq.empty()
                          ? c.elSeq
                          : CapParam(c, c.echSeq, run);
  // The cursor stays where the erase began, so a motion usually follows.
  if (erase.empty() || size_t(toDraw) <= erase.size() + 5) return 0;
  ReachCell(o, c, p, d, x, y);
  const int now = p.termAttr;
  if (now < 0 || (now & 0x70) != (attr & 0x70)) {
    AppendAttr(o, c, attr, now);
    p.termAttr = attr;
  }
  o += erase;
  for (int ex = x; ex < end; ++ex) NoteDrawn(p, d, ex, y);
  return run;
}

// A run of cells of one row to draw with one attribute (blanks go with any foreground).
struct Span {
  int y, x0, x1;
  uint8_t attr;
};

void DrawSpan(std::string& o, const TerminalCaps& c, PaintState& p, Drawing& d, const Span& sp) {
  for (int x = sp.x0; x <= sp.x1; ++x) {
    if (d.done[sp.y][x]) continue;
    const int off = CellOffset(x, sp.y);
    const uint8_t ch = d.cells[off], attr = d.cells[off + 1];
    if (IsBlank(ch)) {
      int erased = EraseRun(o, c, p, d, x, sp.y);
      if (erased > 0) {
        x += erased - 1;
        continue;
      }
    }
    ReachCell(o, c, p, d, x, sp.y);
    AttrFor(o, c, p, ch, attr);
    AppendUtf8(o, Cp437ToUnicode(ch));
    NoteDrawn(p, d, x, sp.y);
    // At the right edge the terminal cursor position is uncertain (pending wrap).
    if (x < kScreenColumns) {
      p.termX = x + 1;
    } else {
      p.termX = p.termY = -1;
    }
  }
}

// Whether the blanks from (x, y) on lead, without a gap, to a cell of another colour on
// the same background: they then start that cell's span (drawn in its colour, they join
// the text that follows them rather than the frame before them).
bool LeadsToOtherColour(const Drawing& d, int x, int y, uint8_t attr) {
  while (x <= kScreenColumns && d.need[y][x] && IsBlank(d.cells[CellOffset(x, y)])) ++x;
  if (x > kScreenColumns || !d.need[y][x]) return false;
  const uint8_t next = d.cells[CellOffset(x, y) + 1];
  return next != attr && (next & 0x70) == (attr & 0x70);
}

std::vector<Span> FindSpans(const TerminalCaps& c, const Drawing& d) {
  std::vector<Span> spans;
  for (int y = 1; y <= kScreenRows; ++y) {
    for (int x = 1; x <= kScreenColumns; ++x) {
      if (!d.need[y][x]) continue;
      Span sp{y, x, x, d.cells[CellOffset(x, y) + 1]};
      bool flexible = IsBlank(d.cells[CellOffset(x, y)]) && ShowsColours(c);
      while (sp.x1 < kScreenColumns && d.need[y][sp.x1 + 1]) {
        const uint8_t ch = d.cells[CellOffset(sp.x1 + 1, y)];
        const uint8_t attr = d.cells[CellOffset(sp.x1 + 1, y) + 1];
        const bool sameBg = (attr & 0x70) == (sp.attr & 0x70);
        if (!flexible && IsBlank(ch) && LeadsToOtherColour(d, sp.x1 + 1, y, sp.attr)) break;
        if (flexible && sameBg && !IsBlank(ch)) {
          sp.attr = attr;
          flexible = false;
        } else if (!(attr == sp.attr || (ShowsColours(c) && IsBlank(ch) && sameBg))) {
          break;
        }
        ++sp.x1;
      }
      spans.push_back(sp);
      x = sp.x1;
    }
  }
  return spans;
}

void ClearDone(Drawing& d) {
  for (int y = 1; y <= kScreenRows; ++y)
    for (int x = 1; x <= kScreenColumns; ++x) d.done[y][x] = false;
}

// One way to draw a present: the order of the spans and, when the cursor ends where it
// is now, whether to save the cursor and attribute first and restore them after (sc/rc:
// four bytes instead of a cursor motion back), with the attribute to save.
struct Plan {
  size_t order = 0;
  bool save = false;
  int savedAttr = -1;
};

// Draws the plan after `scrolled` (the bytes that scrolled a band, sent first); leaves
// the terminal's cursor and attribute where the plan leaves them.
void DrawPlan(std::string& o, const TerminalCaps& c, PaintState& p, Drawing& d,
              const std::vector<Span>& spans, const Plan& plan, const std::string& scrolled,
              int cursorX, int cursorY) {
  if (plan.save) {
    if (p.termAttr != plan.savedAttr) {
      AppendAttr(o, c, uint8_t(plan.savedAttr), p.termAttr);
      p.termAttr = plan.savedAttr;
    }
    o += c.saveSeq;
  }
  o += scrolled;
  for (const Span& sp : spans) DrawSpan(o, c, p, d, sp);
  if (plan.save) {
    o += c.restoreSeq;
    p.termX = cursorX;
    p.termY = cursorY;
    p.termAttr = plan.savedAttr;
  }
}

// Draws the cells, choosing the way that takes the fewest bytes: row by row, or, when
// few colours are involved, one colour after the other (every colour change costs a
// sequence, so a line step of the editor draws its text, its frame cells and the status
// line's digits each in one go), with or without saving the cursor. `cursorX`/`cursorY`:
// where the cursor goes after the drawing (0: hidden), counted in.
void DrawCells(std::string& o, const TerminalCaps& c, PaintState& p, const uint8_t* cells,
               const std::string& scrolled, int startX, int startY, int cursorX, int cursorY) {
  Drawing d;
  d.cells = cells;
  bool any = false;
  for (int y = 1; y <= kScreenRows; ++y) {
    const bool known = p.shownValid && !p.rowDirty[y];
    for (int x = 1; x <= kScreenColumns; ++x) {
      const int off = CellOffset(x, y);
      d.need[y][x] = !known || !LooksSame(c, cells[off], cells[off + 1], p.shown[off], p.shown[off + 1]);
      d.done[y][x] = false;
      any = any || d.need[y][x];
    }
  }
  if (!any) {
    o += scrolled;
    return;
  }
  std::vector<Span> spans = FindSpans(c, d);
  std::vector<std::vector<Span>> orders{spans};
  std::vector<uint8_t> colours;
  for (const Span& sp : spans)
    if (std::find(colours.begin(), colours.end(), sp.attr) == colours.end()) colours.push_back(sp.attr);
  const bool fewColours = colours.size() <= 4 && spans.size() <= 32;
  if (fewColours && colours.size() >= 2) {
    std::vector<uint8_t> perm = colours;
    std::sort(perm.begin(), perm.end());
    do {
      std::vector<Span> order;
      for (uint8_t colour : perm)
        for (const Span& sp : spans)
          if (sp.attr == colour) order.push_back(sp);
      orders.push_back(order);
    } while (std::next_permutation(perm.begin(), perm.end()));
  }
  std::vector<Plan> plans;
  for (size_t i = 0; i < orders.size(); ++i) plans.push_back(Plan{i, false, -1});
  // Saving needs the cursor to end where it was before the present. A band scrolled in a
  // terminal with colour erase took its new row's background from the attribute in
  // effect, so an attribute set before the save must keep that background.
  const int now = p.termAttr;
  const bool canSave = fewColours && cursorX > 0 && !c.saveSeq.empty() &&
                       startX == cursorX && startY == cursorY && now >= 0;
  if (canSave) {
    std::vector<int> keep{now};
    for (uint8_t colour : colours)
      if (colour != now && (scrolled.empty() || (colour & 0x70) == (now & 0x70)))
        keep.push_back(colour);
    for (size_t i = 0; i < orders.size(); ++i)
      for (int a : keep) plans.push_back(Plan{i, true, a});
  }
  size_t best = 0;
  if (plans.size() > 1) {
    // Each plan is tried on a copy of what the terminal is known to show, and undone.
    const PaintState saved = p;
    size_t bestBytes = 0;
    for (size_t i = 0; i < plans.size(); ++i) {
      std::string trial;
      DrawPlan(trial, c, p, d, orders[plans[i].order], plans[i], scrolled, cursorX, cursorY);
      size_t bytes = trial.size() + (cursorX > 0 && !plans[i].save ? WayTo(c, p, cursorX, cursorY).size() : 0);
      // The attribute saved stays in effect for the next present, which is often one more
      // step of the same kind: a change of it counts half, since the next steps gain it.
      bytes *= 2;
      if (plans[i].save && plans[i].savedAttr != now) {
        std::string change;
        AppendAttr(change, c, uint8_t(plans[i].savedAttr), now);
        bytes -= change.size();
      }
      if (i == 0 || bytes < bestBytes) {
        best = i;
        bestBytes = bytes;
      }
      p = saved;
      ClearDone(d);
    }
  }
  DrawPlan(o, c, p, d, orders[plans[best].order], plans[best], scrolled, cursorX, cursorY);
}

}  // namespace

std::string Paint(const TerminalCaps& c, PaintState& p, const ScreenState& s) {
  if (p.rows < kScreenRows || p.cols < kScreenColumns) {
    if (p.tooSmallShown) return "";
    p.tooSmallShown = true;
    return TooSmallText(c, p);
  }
  std::string body, scrolled;
  const bool wasValid = p.shownValid;
  const int startX = p.termX, startY = p.termY;
  ScrollShiftedRows(scrolled, c, p, s.cells);
  // Where the cursor goes afterwards, so that the drawing can end near it.
  int cursorX = 0, cursorY = 0;
  if (!((s.cursorStart & 0x20) || s.cursorStart > s.cursorEnd)) {
    cursorX = s.cursorX;
    cursorY = s.cursorY;
  }
  DrawCells(body, c, p, s.cells, scrolled, startX, startY, cursorX, cursorY);
  for (int y = 1; y <= kScreenRows; ++y) p.rowDirty[y] = false;
  p.shownValid = true;
  std::string o;
  if (!body.empty() && p.cursorVisible != 0 && (!wasValid || body.size() > kHideCursorAbove)) {
    o += c.hideSeq;
    p.cursorVisible = 0;
  }
  o += body;
  if (s.bellsPending > 0) o += c.bellSeq;
  // The cursor: hidden, underline (start line 6 and up, thin shapes) or block. The shape
  // is sent only when it changes; hiding while drawing leaves it as it was.
  int mode;
  if ((s.cursorStart & 0x20) || s.cursorStart > s.cursorEnd) {
    mode = 0;
  } else if (s.cursorEnd - s.cursorStart <= 2) {
    mode = 1;
  } else {
    mode = 2;
  }
  if (mode == 0) {
    if (p.cursorVisible != 0) o += c.hideSeq;
    p.cursorVisible = 0;
  } else {
    MoveTo(o, c, p, s.cursorX, s.cursorY);
    const bool changed = p.cursorShapeSent != mode;
    if (changed && c.cursorStyle) o += mode == 1 ? "\x1b[4 q" : "\x1b[2 q";
    if (p.cursorVisible != 1 || (changed && !c.cursorStyle)) {
      o += c.normalSeq;
      if (mode == 2 && !c.cursorStyle) o += c.visibleSeq;
    }
    p.cursorVisible = 1;
    p.cursorShapeSent = mode;
  }
  return o;
}

}  // namespace platform
