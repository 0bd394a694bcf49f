#include "shell/terminal.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "shell/serialport.h"
#include "shell/shell.h"
#include "tuikit/windows.h"

namespace shell {

namespace {
// How long one wait for a key lasts before the line is looked at again.
constexpr int64_t kTerminalPollUs = 5000;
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

void ByteTerminal() {
  SerialPortState& p = Port();
  bool portOk = EnsurePortOpen(p, Shell().settings.comPort);
  int sendPane = tuikit::OpenTitledWindow(1, 4, 30, 24, " Senden ");
  int receivePane = tuikit::OpenTitledWindow(35, 4, 80, 24, " Empfangen ");
  platform::ClearRegion();
  if (!portOk) {
    // Tell the user why nothing will arrive; the terminal still runs so the keys work.
    platform::WriteLine("* " + platform::Utf8ToCp437(p.openError));
  }
  tuikit::FocusWindow(sendPane);
  platform::WriteLine("Bytes eingeben,  Esc = Ende");
  uint8_t lastKey = 0;
  while (lastKey != 27) {
    std::string number;
    lastKey = 0;
    while (lastKey != 13 && lastKey != 27) {
      if (platform::KeyWait(kTerminalPollUs) && platform::KeyPressed()) {
        lastKey = platform::ReadKey();
        switch (lastKey) {
          case 'M': case 'm':
            SetLineControl(p, kLineMark);
            platform::WriteChar(lastKey);
            break;
          case 'S': case 's':
            SetLineControl(p, kLineSpace);
            platform::WriteChar(lastKey);
            break;
          case 'N': case 'n':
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
      ShowPortNotices(p);
      while (DataReady(p)) {
        tuikit::FocusWindow(receivePane);
        uint8_t b = ReceiveByte(p);
        platform::WriteText(std::to_string(b) + " ");
        tuikit::FocusWindow(sendPane);
      }
    }
    uint8_t byte = 0;
    if (lastKey != 27 && NumberTextByte(number, byte)) SendByte(p, byte);
    platform::WriteLine();
  }
  tuikit::CloseWindow();
  tuikit::CloseWindow();
}

}  // namespace shell
