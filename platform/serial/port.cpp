// The port record of the serial layer: names, opening by COM number, closing, the
// waits and bulk helpers, failures. The device work is done by the back ends
// (tty.cpp, fakeuart.cpp); the registers by uart.cpp.
#include "platform/serial/port.h"

#include <poll.h>

#include <cstdlib>

#include "platform/clock.h"
#include "platform/serial/backend.h"

namespace platform {

namespace serialdetail {

void SetFailed(SerialPort& p, const std::string& why) {
  if (p.failed) return;
  p.failed = true;
  p.error = SerialDisplayName(p) + ": " + why;
}

bool HasBuffered(const SerialPort& p) { return p.rxPos < p.rx.size(); }

void AddNotice(SerialPort& p, const std::string& text) {
  const std::string notice = SerialDisplayName(p) + ": " + text;
  for (const std::string& told : p.noticesTold)
    if (told == notice) return;
  const SerialLimits& limits = SerialLimitsInForce();
  if (p.notices.size() >= limits.noticeCount) {
    if (!p.noticesCut)
      p.notices.push_back(SerialDisplayName(p) +
                          ": more notices about the link than can be told; the rest are "
                          "left out");
    p.noticesCut = true;
    return;
  }
  // What was told is remembered within a bound too: a far end that makes up new texts
  // without end meets the count above.
  if (p.noticesTold.size() < 4 * limits.noticeCount) p.noticesTold.push_back(notice);
  p.notices.push_back(notice);
}

void CompactRx(SerialPort& p) {
  if (p.rxPos == p.rx.size()) {
    p.rx.clear();
    p.rxPos = 0;
  } else if (p.rxPos > 4096) {
    p.rx.erase(0, p.rxPos);
    p.rxPos = 0;
  }
}

bool DataReady(SerialPort& p) {
  if (HasBuffered(p)) return true;
  if (p.fake) {
    if (FakeVanished(p)) return false;
    FakeDeliver(p);
  } else {
    FdFill(p);
  }
  return HasBuffered(p);
}

void FdFill(SerialPort& p) {
  if (p.net != SerialPort::Net::kNone)
    NetFill(p);
  else
    TtyFill(p);
}

uint8_t TakeRx(SerialPort& p) {
  uint8_t b = uint8_t(p.rx[p.rxPos++]);
  p.lastRx = b;
  if (p.fake) FakeRecord(*p.fake, FakeEvent::kBoardByte, b);
  CompactRx(p);
  return b;
}

void Transmit(SerialPort& p, uint8_t b) {
  if (p.fake) {
    FakeTransmit(p, b);
    return;
  }
  if (p.fd < 0 || p.failed) return;
  char c = char(b);
  if (p.net != SerialPort::Net::kNone)
    NetWrite(p, &c, 1);
  else
    FdWriteAll(p, &c, 1);
}

bool ExtraFdReady(int extraFd) {
  if (extraFd < 0) return false;
  pollfd pf{extraFd, POLLIN, 0};
  return poll(&pf, 1, 0) > 0 && (pf.revents & (POLLIN | POLLHUP | POLLERR));
}

}  // namespace serialdetail

using namespace serialdetail;

// ---- the port record ---------------------------------------------------------

void SerialInit(SerialPort& p) { p = SerialPort(); }

SerialLimits& SerialLimitsInForce() {
  static SerialLimits limits;
  return limits;
}

namespace {
// Devices named on the command line (--port), by COM number; "" where none.
std::string comOverride[5];
}  // namespace

void SetComDevice(int n, const std::string& device) {
  if (n >= 1 && n <= 4) comOverride[n] = device;
}

std::string ComDevicePath(int n) {
  if (n < 1 || n > 4) return "";
  if (!comOverride[n].empty()) return comOverride[n];
  std::string var = "COM" + std::to_string(n);
  const char* v = getenv(var.c_str());
  if (v && *v) return v;
  return "/dev/ttyS" + std::to_string(n - 1);
}

std::string ComDeviceSource(int n) {
  if (n < 1 || n > 4) return "";
  if (!comOverride[n].empty()) return "--port";
  std::string var = "COM" + std::to_string(n);
  const char* v = getenv(var.c_str());
  return v && *v ? "environment " + var : "default";
}

std::string SerialDisplayName(const SerialPort& p) {
  if (p.name.empty()) return p.device;
  if (p.device.empty() || p.device == p.name) return p.name;
  return p.name + " (" + p.device + ")";
}

namespace {

// COMn by the path its setting names; `first` opens as at start (a network port may take
// its time), otherwise as when looking for a lost port again (never waits).
bool OpenCom(SerialPort& p, int n, bool first, std::string& error) {
  std::string path = ComDevicePath(n);
  if (path.empty()) {
    error = "COM" + std::to_string(n) + ": no such port (COM1 to COM4)";
    return false;
  }
  SerialInit(p);
  p.name = "COM" + std::to_string(n);
  return first ? SerialOpenPath(p, path, error) : SerialReopenPath(p, path, error);
}

}  // namespace

bool SerialOpenCom(SerialPort& p, int n, std::string& error) {
  return OpenCom(p, n, true, error);
}

bool SerialReopenPath(SerialPort& p, const std::string& path, std::string& error) {
  if (SerialIsNetworkPath(path)) return NetOpen(p, path, false, error);
  return SerialOpenPath(p, path, error);
}

bool SerialReopenCom(SerialPort& p, int n, std::string& error) {
  return OpenCom(p, n, false, error);
}

void SerialClose(SerialPort& p) {
  if (p.fake) FakeRecord(*p.fake, FakeEvent::kClose);
  TtyClose(p);
  SerialInit(p);
}

bool SerialIsOpen(const SerialPort& p) { return p.fd >= 0 || p.fake != nullptr; }

bool SerialProbeAbsent(int n, std::string& reason) {
  SerialPort p;
  std::string error;
  if (SerialOpenCom(p, n, error)) {
    SerialClose(p);
    reason.clear();
    return false;
  }
  reason = error;
  // Held by another program: the port is there.
  return error.find("busy:") == std::string::npos;
}

// ---- waiting -----------------------------------------------------------------

SerialWake SerialWait(SerialPort& p, int extraFd, int64_t timeoutUs) {
  if (!SerialIsOpen(p) || p.failed) {
    // Nothing will come: wait out the time (bounded, so a caller's loop never spins).
    if (ExtraFdReady(extraFd)) return SerialWake::kExtra;
    if (timeoutUs > 0) SleepUs(timeoutUs);
    return p.failed ? SerialWake::kFailed : SerialWake::kTimeout;
  }
  if (DataReady(p)) return SerialWake::kData;
  if (ExtraFdReady(extraFd)) return SerialWake::kExtra;
  if (p.fake) return FakeWait(p, extraFd, timeoutUs);
  if (p.net != SerialPort::Net::kNone) return NetWait(p, extraFd, timeoutUs);
  return FdWait(p, extraFd, timeoutUs);
}

bool UartWaitData(SerialPort& p, int64_t timeoutUs) {
  return SerialWait(p, -1, timeoutUs) == SerialWake::kData;
}

int SerialFd(const SerialPort& p) { return p.fake ? -1 : p.fd; }

// ---- bulk helpers --------------------------------------------------------------

bool SerialReadAvailable(SerialPort& p, std::string& out) {
  if (!SerialIsOpen(p)) return false;
  DataReady(p);
  while (HasBuffered(p)) out.push_back(char(TakeRx(p)));
  return !p.failed;
}

bool SerialWrite(SerialPort& p, const std::string& bytes) {
  if (!SerialIsOpen(p)) return false;
  if (p.fake) {
    for (char c : bytes) Transmit(p, uint8_t(c));
    return !p.failed;
  }
  if (p.failed) return false;
  if (p.net != SerialPort::Net::kNone) return NetWrite(p, bytes.data(), bytes.size());
  return FdWriteAll(p, bytes.data(), bytes.size());
}

void SerialDrain(SerialPort& p) {
  // A socket has nothing like tcdrain: what the kernel holds leaves in order.
  if (!p.fake && p.net == SerialPort::Net::kNone) TtyDrain(p);
}

void SerialFlushInput(SerialPort& p) {
  p.rx.clear();
  p.rxPos = 0;
  if (p.fake)
    FakeFlushInput(p);
  else if (p.net != SerialPort::Net::kNone)
    NetFlushInput(p);
  else
    TtyFlushInput(p);
}

bool SerialReadBackSettings(SerialPort& p, SerialSettings& s, std::string& error) {
  if (p.fake) {
    s = p.fake->settings;
    if (!p.fake->takesStickParity && (s.parity == 'M' || s.parity == 'S')) s.parity = 'N';
    return true;
  }
  if (p.net != SerialPort::Net::kNone) return NetReadBackSettings(p, s, error);
  return TtyReadBackSettings(p, s, error);
}

// ---- failures ------------------------------------------------------------------

bool SerialPortFailed(const SerialPort& p) { return p.failed; }

std::string SerialTakeError(SerialPort& p) {
  if (p.errorReported || p.error.empty()) return "";
  p.errorReported = true;
  return p.error;
}

std::string SerialTakeNotice(SerialPort& p) {
  if (p.notices.empty()) return "";
  std::string n = p.notices.front();
  p.notices.pop_front();
  if (p.notices.empty()) p.noticesCut = false;
  return n;
}

bool SerialIsNetworkPath(const std::string& path) {
  return path.rfind("rfc2217://", 0) == 0 || path.rfind("tcp://", 0) == 0;
}

bool SerialOpenReader(SerialPort& reader, const SerialPort& p, std::string& error) {
  if (p.net == SerialPort::Net::kNone) {
    if (!SerialOpenFd(reader, p.fd, p.name, false, error)) return false;
    reader.device = p.device;  // messages name the device path too
    return true;
  }
  SerialInit(reader);
  reader.name = p.name;
  reader.device = p.device;
  reader.fd = p.fd;
  reader.ownsFd = false;
  reader.net = p.net;
  reader.com = p.com;
  return true;
}

}  // namespace platform
