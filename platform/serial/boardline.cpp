#include "platform/serial/boardline.h"

#include "platform/clock.h"

namespace platform {

namespace {

// After an open that left its reason in line.openError: up, or down with the time of the
// next look.
bool Opened(BoardLine& line, bool ok) {
  if (ok) {
    line.openError.clear();
    line.down = false;
    return true;
  }
  BoardLineSetDown(line);
  return false;
}

// Opens by the source, leaving down/nextTryUs alone. A fake UART that is absent is not
// touched: its port stays as it is, as a device that is not there.
bool OpenBySource(BoardLine& line, bool mayWait) {
  std::string error;
  if (line.com > 0) {
    SerialClose(line.port);
    const bool ok = mayWait ? SerialOpenCom(line.port, line.com, error)
                            : SerialReopenCom(line.port, line.com, error);
    line.openError = ok ? "" : error;
    return ok;
  }
  if (line.fake) {
    if (!line.fake->present) {
      line.openError = line.name + " (fake): no such device";
      return false;
    }
    SerialClose(line.port);
    SerialOpenFake(line.port, *line.fake, line.name);
    line.openError.clear();
    return true;
  }
  if (!line.path.empty()) {
    SerialClose(line.port);
    line.port.name = line.name;
    const bool ok = mayWait ? SerialOpenPath(line.port, line.path, error)
                            : SerialReopenPath(line.port, line.path, error);
    line.openError = ok ? "" : error;
    return ok;
  }
  return false;
}

void ClearSource(BoardLine& line) {
  line.com = 0;
  line.path.clear();
  line.fake = nullptr;
  line.name.clear();
}

}  // namespace

void BoardLineInit(BoardLine& line) {
  SerialInit(line.port);
  ClearSource(line);
  line.settings = LineSettings();
  line.namesAskedFormat = false;
  line.openError.clear();
  line.down = false;
  line.nextTryUs = 0;
  line.notices.clear();
}

bool BoardLineOpenCom(BoardLine& line, int n, bool mayWait) {
  ClearSource(line);
  line.com = n;
  line.name = "COM" + std::to_string(n);
  return Opened(line, OpenBySource(line, mayWait));
}

bool BoardLineOpenPath(BoardLine& line, const std::string& path) {
  ClearSource(line);
  line.path = path;
  line.name = path;
  return Opened(line, OpenBySource(line, true));
}

bool BoardLineOpenFd(BoardLine& line, int fd, const std::string& name) {
  SerialClose(line.port);
  ClearSource(line);
  const bool ok = SerialOpenFd(line.port, fd, name, false, line.openError);
  return Opened(line, ok);
}

bool BoardLineOpenFake(BoardLine& line, FakeUart& fake, const std::string& name) {
  SerialClose(line.port);
  ClearSource(line);
  line.fake = &fake;
  line.name = name;
  SerialOpenFake(line.port, fake, name);
  const bool ok = SerialIsOpen(line.port);
  if (!ok) line.openError = name + ": no such device";
  return Opened(line, ok);
}

bool BoardLineReopen(BoardLine& line, bool mayWait) {
  return Opened(line, OpenBySource(line, mayWait));
}

void BoardLineRefuse(BoardLine& line, const std::string& error) {
  SerialClose(line.port);
  ClearSource(line);
  line.openError = error;
  Opened(line, false);
}

void BoardLineClose(BoardLine& line) { SerialClose(line.port); }

bool BoardLineCanReopen(const BoardLine& line) {
  return line.com > 0 || line.fake != nullptr || !line.path.empty();
}

void BoardLineApply(BoardLine& line) {
  const LineSettings& s = line.settings;
  UartOut(line.port, kUartLineControl, uint8_t(s.lineControl | kLcrDivisorAccess));
  UartOut(line.port, kUartData, uint8_t(s.divisor & 0xFF));
  UartOut(line.port, kUartInterrupt, uint8_t(s.divisor >> 8));
  UartOut(line.port, kUartLineControl, s.lineControl);
  UartOut(line.port, kUartInterrupt, s.interruptEnable);
  UartOut(line.port, kUartModemControl, s.modemControl);
}

void BoardLineKeepSettings(BoardLine& line) {
  line.settings.divisor = line.port.divisor;
  line.settings.lineControl = line.port.lcr;
  line.settings.interruptEnable = line.port.ier;
  line.settings.modemControl = line.port.mcr;
}

bool BoardLineLost(const BoardLine& line) {
  return !SerialIsOpen(line.port) || SerialPortFailed(line.port);
}

void BoardLineSetDown(BoardLine& line) {
  line.down = true;
  line.nextTryUs = NowUs() + kSerialReconnectEveryUs;
}

std::string BoardLineTakeFailure(BoardLine& line) { return SerialTakeError(line.port); }

BoardLineNews BoardLineWatch(BoardLine& line, const std::function<void(BoardLine&)>& setUp) {
  if (!line.down) {
    if (!BoardLineLost(line)) return BoardLineNews::kNone;
    BoardLineSetDown(line);
    return BoardLineNews::kLost;
  }
  if (NowUs() < line.nextTryUs) return BoardLineNews::kNone;
  line.nextTryUs = NowUs() + kSerialReconnectEveryUs;
  if (!OpenBySource(line, false)) return BoardLineNews::kNone;
  line.down = false;
  if (setUp)
    setUp(line);
  else
    BoardLineApply(line);
  SerialSettings s;
  std::string error;
  std::string format;
  if (SerialReadBackSettings(line.port, s, error))
    format = SettingsText(s);
  else if (line.namesAskedFormat)
    format = SettingsText(DecodeLineControl(line.settings.lineControl, line.settings.divisor));
  line.notices.insert(line.notices.begin(),
                      SerialDisplayName(line.port) + ": connected again, " + format);
  return BoardLineNews::kBack;
}

int64_t BoardLineUntilTryUs(const BoardLine& line) {
  if (!BoardLineCanReopen(line) || (!line.down && !BoardLineLost(line))) return -1;
  if (!line.down) return 0;
  const int64_t left = line.nextTryUs - NowUs();
  return left > 0 ? left : 0;
}

std::string BoardLineTakeNotice(BoardLine& line) {
  if (!line.notices.empty()) {
    std::string n = line.notices.front();
    line.notices.erase(line.notices.begin());
    return n;
  }
  return SerialTakeNotice(line.port);
}

}  // namespace platform
