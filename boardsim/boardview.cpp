#include "boardsim/boardview.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"

namespace tools {
namespace {

constexpr uint8_t kTitleAttr = 0x70;  // black on grey
constexpr uint8_t kTextAttr = 0x07;
constexpr uint8_t kLabelAttr = 0x0F;  // bright white
constexpr uint8_t kOnAttr = 0x0C;     // bright red, like a lit LED
constexpr uint8_t kOffAttr = 0x08;    // dark grey
constexpr uint8_t kWarnAttr = 0x4F;   // white on red

void Text(int x, int y, const std::string& s, uint8_t attr) {
  for (size_t i = 0; i < s.size() && x + int(i) <= platform::kScreenColumns; ++i)
    platform::PutCell(x + int(i), y, uint8_t(s[i]), attr);
}

void Row(int y, uint8_t attr) {
  for (int x = 1; x <= platform::kScreenColumns; ++x) platform::PutCell(x, y, ' ', attr);
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (char c : bytes) {
    snprintf(buf, sizeof buf, "%02X ", unsigned(uint8_t(c)));
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string Format(const char* fmt, double a) {
  char buf[96];
  snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

}  // namespace

int ViewPinColumn(int bit) { return 12 + (7 - bit) * 3; }
int ViewPortRow(int port) { return 5 + port; }

void ViewAddBytes(uint64_t& count, std::string& last, const std::string& bytes) {
  count += bytes.size();
  last += bytes;
  if (last.size() > kViewLastBytes) last.erase(0, last.size() - kViewLastBytes);
}

void DrawBoardView(const BoardView& v) {
  for (int y = 1; y <= platform::kScreenRows; ++y) Row(y, kTextAttr);
  Row(1, kTitleAttr);
  Text(2, 1, "boardsim  " + v.title, kTitleAttr);

  Text(2, 3, "Ports", kLabelAttr);
  for (int bit = 7; bit >= 0; --bit) Text(ViewPinColumn(bit), 4, std::to_string(bit), kTextAttr);
  for (int port = 0; port < 4; ++port) {
    int y = ViewPortRow(port);
    uint8_t value = v.ports[port];
    // Built by append: g++ 12 at -O3 warns wrongly (-Wrestrict) about "P" + text.
    std::string name = "P";
    name.append(std::to_string(port));
    Text(4, y, name, kLabelAttr);
    for (int bit = 7; bit >= 0; --bit) {
      bool on = (value >> bit) & 1;
      platform::PutCell(ViewPinColumn(bit), y, on ? kPinOn : kPinOff, on ? kOnAttr : kOffAttr);
    }
    char hex[8];
    snprintf(hex, sizeof hex, "%02Xh", value);
    Text(38, y, hex, kTextAttr);
  }

  Text(2, 10, "Serial", kLabelAttr);
  Text(4, 11, "in  " + std::to_string(v.bytesIn) + " bytes", kTextAttr);
  Text(26, 11, Hex(v.lastIn), kTextAttr);
  Text(4, 12, "out " + std::to_string(v.bytesOut) + " bytes", kTextAttr);
  Text(26, 12, Hex(v.lastOut), kTextAttr);

  Text(2, 14, "Program", kLabelAttr);
  if (v.imageBytes == 0) {
    Text(4, 15, "none yet: download one", kTextAttr);
  } else {
    std::string line = std::to_string(v.imageBytes) + " bytes, started " + v.startedAt +
                       ", resets " + std::to_string(v.resets);
    if (!v.running) line += ", ended";
    Text(4, 15, line, kTextAttr);
    if (v.running) {
      char pc[16];
      snprintf(pc, sizeof pc, "PC %04Xh", v.pc);
      Text(4, 16, pc, kTextAttr);
    }
  }

  Text(2, 17, "Speed", kLabelAttr);
  std::string chip = Format("an 8052 at %.4f MHz", double(v.xtalHz) / 1e6);
  if (!v.running) {
    Text(4, 18, "-", kTextAttr);
  } else if (v.clockStopped) {
    Text(4, 18, "clock stopped (power-down)", kTextAttr);
  } else if (!v.haveSpeed) {
    Text(4, 18, "measuring", kTextAttr);
  } else if (v.tooSlow) {
    Text(4, 18, Format(" host too slow: %.0f %% of ", v.speed * 100) + chip + " ", kWarnAttr);
  } else {
    Text(4, 18, Format("%.0f %% of ", v.speed * 100) + chip, kTextAttr);
  }

  if (!v.note.empty()) Text(2, 21, v.note.substr(0, 78), kTextAttr);
  Row(25, kTitleAttr);
  Text(2, 25, "q  quit", kTitleAttr);
  platform::SetCursorScanLines(0x20, 0);  // no cursor
}

bool ViewStart(ViewRun& v, std::string& error) {
  if (!platform::StartTerminal(error)) return false;
  platform::InitScreen();
  v.on = true;
  v.pending = true;
  v.lastDrawUs = -1;
  return true;
}

void ViewStop(ViewRun& v) {
  if (!v.on) return;
  platform::StopTerminal();
  v.on = false;
}

int ViewKeysFd(const ViewRun& v) { return v.on ? 0 : -1; }

int ViewWakeFd(const ViewRun& v) { return v.on ? platform::TerminalWakeFd() : -1; }

int64_t ViewKeysDueUs(const ViewRun& v) { return v.on ? platform::TerminalHeldKeysUs() : -1; }

void ViewKeys(ViewRun& v) {
  while (v.on && platform::KeyPressed()) {
    const uint8_t k = platform::ReadKey().ch;
    if (k == 0) continue;  // an extended key
    if (k == 'q' || k == 'Q' || k == 27 || k == 3) v.quit = true;
  }
}

void ViewTouch(ViewRun& v) { v.pending = true; }

void ViewFollow(ViewRun& v, const ChipRun& run) {
  BoardView& b = v.board;
  bool running = ChipRunRunning(run);
  if (running && run.runs != v.followedRun) {
    v.followedRun = run.runs;
    ++b.resets;
    b.imageBytes = run.imageBytes;
    b.startedAt = platform::WallClockText();
  }
  b.running = running;
  b.xtalHz = run.xtalHz;
  if (running) {
    for (int i = 0; i < 4; ++i) b.ports[i] = run.shown[i];
    b.haveSpeed = run.haveSpeed;
    b.speed = run.speed;
    b.tooSlow = run.tooSlow;
    b.clockStopped = run.chip && run.chip->powerDown;
    b.pc = run.chip ? run.chip->pc : 0;
  }
  // Only a change wakes the drawing, so a board that stands still costs nothing. Bytes
  // and notes logged since the last drawing count too: they changed the board record.
  if (!(b == v.drawn)) v.pending = true;
}

int64_t ViewFrame(ViewRun& v, int64_t nowUs) {
  if (!v.on || !v.pending) return -1;
  if (v.lastDrawUs >= 0 && nowUs - v.lastDrawUs < kViewFrameUs)
    return kViewFrameUs - (nowUs - v.lastDrawUs);
  DrawBoardView(v.board);
  v.drawn = v.board;
  v.lastDrawUs = nowUs;
  v.pending = false;
  if (std::memcmp(v.shown, platform::ScreenCells(), sizeof v.shown) != 0) {
    std::memcpy(v.shown, platform::ScreenCells(), sizeof v.shown);
    platform::PresentScreen();
  }
  return -1;
}

}  // namespace tools
