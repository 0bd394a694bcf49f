#include "shell/serialport.h"

#include "compiler/compiledriver.h"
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
  platform::SerialClose(s.line.port);
  platform::BoardLineInit(s.line);
  s.comPort = kCom2;
  s.fake = false;
}

void UseFakePort(SerialPortState& s, platform::FakeUart& f) {
  platform::BoardLineOpenFake(s.line, f, "COM2");
  s.fake = true;
  s.line.openError.clear();
}

bool EnsurePortOpen(SerialPortState& s, uint16_t comPort, bool mayWait) {
  platform::SerialPort& port = s.line.port;
  if (s.fake) {
    // The fake UART comes back as a device does: opened again once it is present.
    if (!platform::BoardLineLost(s.line)) return s.openedSince = true;
    return s.openedSince = platform::BoardLineReopen(s.line, mayWait);
  }
  // A look at the line status lets the device report a hang-up (the far side closed
  // it, an adapter was unplugged); such a port is opened again.
  if (platform::SerialIsOpen(port)) (void)platform::UartIn(port, platform::kUartLineStatus);
  if (!platform::BoardLineLost(s.line) && s.comPort == comPort) return s.openedSince = true;
  s.comPort = comPort;
  int n = ComNumberOf(comPort);
  if (n == 0) {
    platform::BoardLineRefuse(s.line, "COM port address not supported");
    return false;
  }
  if (!platform::BoardLineOpenCom(s.line, n, mayWait)) return false;
  return s.openedSince = true;
}

bool ShowPortNotices(SerialPortState& s) {
  bool any = false;
  for (std::string n = platform::BoardLineTakeNotice(s.line); !n.empty();
       n = platform::BoardLineTakeNotice(s.line)) {
    platform::WriteLine("* " + platform::Utf8ToCp437(n));
    any = true;
  }
  return any;
}

std::string TakePortFailure(SerialPortState& s) {
  return platform::BoardLineTakeFailure(s.line);
}

bool PortFailed(const SerialPortState& s) { return platform::SerialPortFailed(s.line.port); }

void ShowPortProblem(const std::string& message) {
  if (platform::WhereX() != 1) platform::WriteLine();
  platform::WriteLine("* " + platform::Utf8ToCp437(message));
  platform::WriteChar(7);
  tuikit::Delay2Ms(750);
}

void ClosePort(SerialPortState& s) {
  platform::BoardLineClose(s.line);
  s.fake = false;
}

void ReleasePort(SerialPortState& s) {
  s.released = false;
  if (s.fake || !platform::SerialIsOpen(s.line.port)) return;
  platform::BoardLineKeepSettings(s.line);
  platform::BoardLineClose(s.line);
  s.released = true;
}

void ReacquirePort(SerialPortState& s) {
  if (!s.released) return;
  s.released = false;
  if (!EnsurePortOpen(s, s.comPort)) return;
  platform::BoardLineApply(s.line);
}

bool ProbePort(int comNumber, std::string& reason) {
  return platform::SerialProbeAbsent(comNumber, reason);
}

void InitUart(SerialPortState& s) {
  using namespace platform;
  UartOut(s.line.port, kUartModemControl, 0);
  UartOut(s.line.port, kUartLineControl, kLcrDivisorAccess);
  UartOut(s.line.port, kUartData, 12);
  UartOut(s.line.port, kUartInterrupt, 0);
  UartOut(s.line.port, kUartLineControl, kLineNormal);
  UartOut(s.line.port, kUartInterrupt, 0);
  (void)UartIn(s.line.port, kUartData);
}

void SendByte(SerialPortState& s, uint8_t b) {
  // The register model blocks until the device takes the byte, which is the wait for
  // the transmit holding register.
  platform::UartOut(s.line.port, platform::kUartData, b);
}

uint8_t ReceiveByte(SerialPortState& s) {
  if (platform::UartWaitData(s.line.port, platform::kReceiveByteTimeoutUs))
    return platform::UartIn(s.line.port, platform::kUartData);
  tuikit::Delay2Ms(10);
  return 0;
}

void ReceiveReply(SerialPortState& s, uint8_t& b, int16_t& errorCode) {
  if (platform::UartWaitData(s.line.port, platform::kReceiveReplyTimeoutUs)) {
    b = platform::UartIn(s.line.port, platform::kUartData);
    return;
  }
  errorCode = compiler::kErrNoAnswer;
  tuikit::Delay2Ms(10);
  b = 0;
}

void SendZeroBurst(SerialPortState& s) {
  for (int i = 0; i < 10; ++i) {
    SendByte(s, 0);
    tuikit::Delay2Ms(2);
  }
  (void)platform::UartIn(s.line.port, platform::kUartData);
}

void PulseReset(SerialPortState& s) {
  SetModemControl(s, platform::kMcrRts);
  tuikit::Delay2Ms(100);
  SetModemControl(s, 0);
}

void SetModemControl(SerialPortState& s, uint8_t value) {
  platform::UartOut(s.line.port, platform::kUartModemControl, value);
}

void SetLineControl(SerialPortState& s, uint8_t value) {
  platform::UartOut(s.line.port, platform::kUartLineControl, value);
}

bool DataReady(SerialPortState& s) {
  // A missing device would read as 0xFF, "data ready" for ever; the terminal would then
  // show an endless run of zeros. Without a device nothing is ready.
  if (platform::BoardLineLost(s.line)) return false;
  return (platform::UartIn(s.line.port, platform::kUartLineStatus) & platform::kLsrDataReady) != 0;
}

}  // namespace shell
