#include "shell/serialport.h"

#include "platform/terminal/console.h"
#include "platform/terminal/screen.h"
#include "shell/settings.h"
#include "tuikit/timing.h"

namespace shell {

SerialPortState& Port() {
  static SerialPortState state;
  return state;
}

void InitSerialPortState(SerialPortState& s) {
  platform::SerialClose(s.port);
  platform::SerialInit(s.port);
  s.comPort = kCom2;
  s.fake = false;
  s.fakeUart = nullptr;
  s.openError.clear();
  s.openErrorShown = false;
}

void UseFakePort(SerialPortState& s, platform::FakeUart& f) {
  platform::SerialClose(s.port);
  platform::SerialInit(s.port);
  platform::SerialOpenFake(s.port, f, "COM2");
  s.fake = true;
  s.fakeUart = &f;
  s.openError.clear();
}

bool EnsurePortOpen(SerialPortState& s, uint16_t comPort, bool mayWait) {
  if (s.fake) {
    // The fake UART comes back as a device does: opened again once it is present.
    if (platform::SerialIsOpen(s.port) && !platform::SerialPortFailed(s.port)) return true;
    platform::SerialClose(s.port);
    platform::SerialOpenFake(s.port, *s.fakeUart, "COM2");
    s.openError = platform::SerialIsOpen(s.port) ? "" : "COM2 (fake): no such device";
    return s.openError.empty();
  }
  // A look at the line status lets the device report a hang-up (the far side closed
  // it, an adapter was unplugged); such a port is opened again.
  if (platform::SerialIsOpen(s.port)) (void)platform::UartIn(s.port, platform::kUartLineStatus);
  bool usable = platform::SerialIsOpen(s.port) && !platform::SerialPortFailed(s.port);
  if (usable && s.comPort == comPort) return true;
  platform::SerialClose(s.port);
  platform::SerialInit(s.port);
  s.comPort = comPort;
  int n = ComNumberOf(comPort);
  std::string error;
  if (n == 0) {
    s.openError = "COM port address not supported";
    s.openErrorShown = false;
    return false;
  }
  const bool opened = mayWait ? platform::SerialOpenCom(s.port, n, error)
                              : platform::SerialReopenCom(s.port, n, error);
  if (!opened) {
    if (error != s.openError) s.openErrorShown = false;
    s.openError = error;
    return false;
  }
  s.openError.clear();
  s.openErrorShown = false;
  return true;
}

bool ShowPortNotices(SerialPortState& s) {
  bool any = false;
  for (std::string n = platform::SerialTakeNotice(s.port); !n.empty();
       n = platform::SerialTakeNotice(s.port)) {
    platform::WriteLine("* " + platform::Utf8ToCp437(n));
    any = true;
  }
  return any;
}

std::string TakePortFailure(SerialPortState& s) {
  return platform::SerialTakeError(s.port);
}

bool PortFailed(const SerialPortState& s) { return platform::SerialPortFailed(s.port); }

void ShowPortProblem(const std::string& message) {
  if (platform::WhereX() != 1) platform::WriteLine();
  platform::WriteLine("* " + platform::Utf8ToCp437(message));
  platform::WriteChar(7);
  tuikit::Delay2Ms(750);
}

void ClosePort(SerialPortState& s) {
  platform::SerialClose(s.port);
  platform::SerialInit(s.port);
  s.fake = false;
}

void ReleasePort(SerialPortState& s) {
  s.released = false;
  if (s.fake || !platform::SerialIsOpen(s.port)) return;
  s.savedLcr = s.port.lcr;
  s.savedMcr = s.port.mcr;
  s.savedIer = s.port.ier;
  s.savedDivisor = s.port.divisor;
  platform::SerialClose(s.port);
  platform::SerialInit(s.port);
  s.released = true;
}

void ReacquirePort(SerialPortState& s) {
  if (!s.released) return;
  s.released = false;
  if (!EnsurePortOpen(s, s.comPort)) return;
  using namespace platform;
  UartOut(s.port, kUartLineControl, uint8_t(s.savedLcr | kLcrDivisorAccess));
  UartOut(s.port, kUartData, uint8_t(s.savedDivisor & 0xFF));
  UartOut(s.port, kUartInterrupt, uint8_t(s.savedDivisor >> 8));
  UartOut(s.port, kUartLineControl, s.savedLcr);
  UartOut(s.port, kUartInterrupt, s.savedIer);
  UartOut(s.port, kUartModemControl, s.savedMcr);
}

bool ProbePort(int comNumber, std::string& reason) {
  return platform::SerialProbeAbsent(comNumber, reason);
}

void InitUart(SerialPortState& s) {
  using namespace platform;
  UartOut(s.port, kUartModemControl, 0);
  UartOut(s.port, kUartLineControl, kLcrDivisorAccess);
  UartOut(s.port, kUartData, 12);
  UartOut(s.port, kUartInterrupt, 0);
  UartOut(s.port, kUartLineControl, kLineNormal);
  UartOut(s.port, kUartInterrupt, 0);
  (void)UartIn(s.port, kUartData);
}

void SendByte(SerialPortState& s, uint8_t b) {
  // The register model blocks until the device takes the byte, which is the wait for
  // the transmit holding register.
  platform::UartOut(s.port, platform::kUartData, b);
}

uint8_t ReceiveByte(SerialPortState& s) {
  if (platform::UartWaitData(s.port, platform::kReceiveByteTimeoutUs))
    return platform::UartIn(s.port, platform::kUartData);
  tuikit::Delay2Ms(10);
  return 0;
}

void ReceiveReply(SerialPortState& s, uint8_t& b, int16_t& errorCode) {
  if (platform::UartWaitData(s.port, platform::kReceiveReplyTimeoutUs)) {
    b = platform::UartIn(s.port, platform::kUartData);
    return;
  }
  errorCode = kNoAnswer;
  tuikit::Delay2Ms(10);
  b = 0;
}

void SendZeroBurst(SerialPortState& s) {
  for (int i = 0; i < 10; ++i) {
    SendByte(s, 0);
    tuikit::Delay2Ms(2);
  }
  (void)platform::UartIn(s.port, platform::kUartData);
}

void PulseReset(SerialPortState& s) {
  SetModemControl(s, platform::kMcrRts);
  tuikit::Delay2Ms(100);
  SetModemControl(s, 0);
}

void SetModemControl(SerialPortState& s, uint8_t value) {
  platform::UartOut(s.port, platform::kUartModemControl, value);
}

void SetLineControl(SerialPortState& s, uint8_t value) {
  platform::UartOut(s.port, platform::kUartLineControl, value);
}

bool DataReady(SerialPortState& s) {
  // A missing device would read as 0xFF, "data ready" for ever; the terminal would then
  // show an endless run of zeros. Without a device nothing is ready.
  if (!platform::SerialIsOpen(s.port) || platform::SerialPortFailed(s.port)) return false;
  return (platform::UartIn(s.port, platform::kUartLineStatus) & platform::kLsrDataReady) != 0;
}

}  // namespace shell
