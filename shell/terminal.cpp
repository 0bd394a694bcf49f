#include "shell/terminal.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "shell/serialport.h"
#include "shell/shell.h"
#include "tuikit/windows.h"

namespace shell {

namespace {
// How long one wait for a key lasts before the line is looked at again.
constexpr int64_t kTerminalPollUs = 5000;
// Received bytes shown in one pass at most: between them the keys are looked at, so a
// line that never falls silent cannot take them away, and what waits beyond stays in
// the port (which reads a bounded amount at a time).
constexpr int kTerminalBytesPerPass = 512;
}  // namespace

bool NumberTextByte(const std::string& digits, uint8_t& byte) {
  if (digits.empty()) return false;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 2147483647LL) return false;
  }
  byte = static_cast<uint8_t>(value & 0xFF);
  return true;
}

namespace {

// The line as the terminal keeps it: the format chosen with M, S or N (the rest of its
// life, lost and found again, is the port's board line).
struct TerminalLine {
  SerialPortState& p;
  uint8_t format = kLineNormal;
};

// A line in the receive pane, on a line of its own.
void ReceivePaneLine(int receivePane, int sendPane, const std::string& utf8) {
  tuikit::FocusWindow(receivePane);
  if (platform::WhereX() != 1) platform::WriteLine();
  platform::WriteLine("* " + platform::Utf8ToCp437(utf8));
  tuikit::FocusWindow(sendPane);
}

// A failure of the device is told once in the receive pane; while it is gone the board
// line opens it again about twice a second, and once it is back the line is set up
// again in the chosen format and the user told so.
void WatchLine(TerminalLine& line, int receivePane, int sendPane) {
  const platform::BoardLineNews news =
      platform::BoardLineWatch(line.p.line, [&line](platform::BoardLine&) {
        InitUart(line.p);
        SetLineControl(line.p, line.format);
      });
  if (news == platform::BoardLineNews::kLost)
    ReceivePaneLine(receivePane, sendPane,
                    TakePortFailure(line.p) + "; waiting for it to come back");
  else if (news == platform::BoardLineNews::kBack)
    ReceivePaneLine(receivePane, sendPane, platform::BoardLineTakeNotice(line.p.line));
}

}  // namespace

void ByteTerminal() {
  SerialPortState& p = Port();
  TerminalLine line{p};
  bool portOk = EnsurePortOpen(p, Shell().settings.comPort);
  line.format = p.line.port.lcr & 0x3F;
  if (line.format != kLineMark && line.format != kLineSpace) line.format = kLineNormal;
  int sendPane = tuikit::OpenTitledWindow(1, 4, 30, 24, " Senden ");
  int receivePane = tuikit::OpenTitledWindow(35, 4, 80, 24, " Empfangen ");
  platform::ClearRegion();
  if (!portOk) {
    // Tell the user why nothing will arrive; the terminal still runs so the keys work,
    // and the device is looked for again while it runs.
    platform::WriteLine("* " + platform::Utf8ToCp437(p.line.openError));
  }
  tuikit::FocusWindow(sendPane);
  platform::WriteLine("Bytes eingeben,  Esc = Ende");
  uint8_t lastKey = 0;
  // An extended key is two keys here, as under DOS: 0, then its scan code on the next
  // round as a key of its own (Right's is "M", Delete's "S"). -1: none held.
  int heldScan = -1;
  while (lastKey != 27) {
    std::string number;
    lastKey = 0;
    while (lastKey != 13 && lastKey != 27) {
      // With the device gone nothing can arrive: the wait lasts until the next look
      // for it, or a key.
      // Bytes already waiting are shown at once; the keys are only looked at then.
      const int64_t wait =
          p.line.down ? std::max<int64_t>(0, p.line.nextTryUs - platform::NowUs())
          : DataReady(p) ? 0
                         : kTerminalPollUs;
      if (heldScan >= 0 || (platform::KeyWait(wait) && platform::KeyPressed())) {
        if (heldScan >= 0) {
          lastKey = uint8_t(heldScan);
          heldScan = -1;
        } else {
          const platform::KeyStroke key = platform::ReadKey();
          if (key.ch == 0) heldScan = key.scan;
          // A pasted symbol is neither a digit nor the Enter or Esc of its code.
          lastKey = platform::IsLiteralControl(key) ? uint8_t(0) : key.ch;
        }
        switch (lastKey) {
          case 'M': case 'm':
            line.format = kLineMark;
            SetLineControl(p, kLineMark);
            platform::WriteChar(lastKey);
            break;
          case 'S': case 's':
            line.format = kLineSpace;
            SetLineControl(p, kLineSpace);
            platform::WriteChar(lastKey);
            break;
          case 'N': case 'n':
            line.format = kLineNormal;
            SetLineControl(p, kLineNormal);
            platform::WriteChar(lastKey);
            break;
          default:
            if (lastKey >= '0' && lastKey <= '9') {
              if (number.size() < 255) number += static_cast<char>(lastKey);
              platform::WriteChar(lastKey);
            }
            break;
        }
      }
      // What the driver did not take of a format (mark parity on an adapter without
      // it) goes where the line's other news go.
      for (std::string n = platform::BoardLineTakeNotice(p.line); !n.empty();
           n = platform::BoardLineTakeNotice(p.line))
        ReceivePaneLine(receivePane, sendPane, n);
      for (int shown = 0; shown < kTerminalBytesPerPass && DataReady(p); ++shown) {
        tuikit::FocusWindow(receivePane);
        uint8_t b = ReceiveByte(p);
        platform::WriteText(std::to_string(b) + " ");
        tuikit::FocusWindow(sendPane);
      }
      WatchLine(line, receivePane, sendPane);
    }
    uint8_t byte = 0;
    if (lastKey != 27 && NumberTextByte(number, byte)) {
      SendByte(p, byte);
      WatchLine(line, receivePane, sendPane);
      // A number typed while the device is gone goes nowhere: say so.
      if (p.line.down) ReceivePaneLine(receivePane, sendPane, number + " not sent: no device");
    }
    platform::WriteLine();
  }
  tuikit::CloseWindow();
  tuikit::CloseWindow();
}

}  // namespace shell
