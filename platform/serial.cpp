#include "platform/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/clock.h"

namespace platform {
namespace {

// ---- helpers shared by both back ends -------------------------------------

void SetFailed(SerialPort& p, const std::string& why) {
  if (p.failed) return;
  p.failed = true;
  p.error = SerialDisplayName(p) + ": " + why;
}

bool HasBuffered(const SerialPort& p) { return p.rxPos < p.rx.size(); }

void CompactRx(SerialPort& p) {
  if (p.rxPos == p.rx.size()) {
    p.rx.clear();
    p.rxPos = 0;
  } else if (p.rxPos > 4096) {
    p.rx.erase(0, p.rxPos);
    p.rxPos = 0;
  }
}

void Record(FakeUart& f, FakeEvent::Kind kind, uint8_t byte = 0, const std::string& text = "") {
  FakeEvent e;
  e.timeUs = NowUs();
  e.kind = kind;
  e.byte = byte;
  e.dtr = f.dtr;
  e.rts = f.rts;
  e.text = text;
  f.timeline.push_back(e);
}

// Moves time to t: instantly on the virtual clock (not counted as a sleep of the
// caller), by sleeping on the real one.
void AdvanceTo(int64_t t) {
  if (ClockIsVirtual())
    VirtualAdvanceToUs(t);
  else
    SleepUntilUs(t);
}

// Fake: moves every byte whose time has come into the receive buffer.
void FakeDeliver(SerialPort& p) {
  FakeUart& f = *p.fake;
  int64_t now = NowUs();
  while (!f.toPc.empty() && f.toPc.front().atUs <= now) {
    p.rx.push_back(char(f.toPc.front().byte));
    f.toPc.pop_front();
  }
}

// Fake: consumes the vanish switch; true when the device is gone now.
bool FakeVanished(SerialPort& p) {
  if (p.fake->vanishOnNextIo) {
    p.fake->vanishOnNextIo = false;
    SetFailed(p, "the device vanished (input/output error; adapter unplugged?)");
  }
  return p.failed;
}

std::string OpenErrorTextFor(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "permission denied: the user must be in the group that owns the device "
             "(usually dialout: sudo usermod -aG dialout $USER) and log in again";
    case ENOENT:
      return "no such device (set COM1..COM4 in the environment to name another "
             "device, e.g. COM2=/dev/ttyUSB0)";
    case ENXIO:
    case ENODEV:
      return "no device behind this name (adapter unplugged?)";
    case EBUSY:
    case EWOULDBLOCK:
      return "busy: another program holds the port (a terminal program, "
             "ModemManager or brltty?); close it and try again";
    case ENOTTY:
    case EINVAL:
    case EISDIR:
      return "not a serial device";
    default:
      return strerror(err);
  }
}

std::string IoErrorText(int err) {
  if (err == EIO || err == ENXIO || err == ENODEV)
    return "the device vanished (" + std::string(strerror(err)) + "; adapter unplugged?)";
  return strerror(err);
}

speed_t SpeedFor(int baud) {
  struct Row { int baud; speed_t speed; };
  static const Row rows[] = {
      {50, B50},     {75, B75},     {110, B110},     {134, B134},     {150, B150},
      {200, B200},   {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},
      {2400, B2400}, {4800, B4800}, {9600, B9600},   {19200, B19200}, {38400, B38400},
      {57600, B57600}, {115200, B115200}};
  speed_t best = B50;
  for (const Row& r : rows)
    if (r.baud <= baud) best = r.speed;
  return best;
}

// Real: reads what the driver holds without waiting. Detects hang-up and vanishing.
void RealFill(SerialPort& p) {
  if (p.fd < 0 || p.failed) return;
  CompactRx(p);
  for (;;) {
    char buf[4096];
    ssize_t n = read(p.fd, buf, sizeof buf);
    if (n > 0) {
      p.rx.append(buf, size_t(n));
      if (size_t(n) < sizeof buf) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n == 0) {
      // A tty in non-blocking mode answers EAGAIN when empty; 0 means the other side
      // hung up only if poll says so.
      pollfd pf{p.fd, POLLIN, 0};
      if (poll(&pf, 1, 0) > 0 && (pf.revents & (POLLHUP | POLLERR)))
        SetFailed(p, "the device hung up (the other side closed it)");
      return;
    }
    SetFailed(p, IoErrorText(errno));
    return;
  }
}

bool RealWriteAll(SerialPort& p, const char* data, size_t n) {
  while (n > 0 && !p.failed) {
    ssize_t w = write(p.fd, data, n);
    if (w > 0) {
      data += w;
      n -= size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pf{p.fd, POLLOUT, 0};
      int r = poll(&pf, 1, 5000);
      if (r < 0 && errno == EINTR) continue;
      if (r > 0 && (pf.revents & (POLLERR | POLLNVAL))) {
        SetFailed(p, IoErrorText(EIO));
        return false;
      }
      continue;  // writable again, or still waiting for the line (flow stopped)
    }
    SetFailed(p, IoErrorText(w < 0 ? errno : EIO));
    return false;
  }
  return !p.failed;
}

void RealDrain(SerialPort& p) {
  if (p.fd < 0 || p.failed) return;
  while (tcdrain(p.fd) != 0 && errno == EINTR) {
  }
}

constexpr tcflag_t kFormatFlags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

// The termios bits of a line format. Mark parity (bit always 1) is PARENB | CMSPAR |
// PARODD, space parity (always 0) PARENB | CMSPAR.
tcflag_t FormatFlags(const SerialSettings& s) {
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  tcflag_t f = sizes[(s.dataBits < 5 || s.dataBits > 8) ? 3 : s.dataBits - 5];
  if (s.stopBits == 2) f |= CSTOPB;
  switch (s.parity) {
    case 'O': f |= PARENB | PARODD; break;
    case 'E': f |= PARENB; break;
    case 'M': f |= PARENB | CMSPAR | PARODD; break;
    case 'S': f |= PARENB | CMSPAR; break;
    default: break;
  }
  return f;
}

void ApplyFormat(SerialPort& p) {
  SerialSettings s = DecodeLineControl(p.lcr, p.divisor);
  if (p.fake) {
    p.fake->settings = s;
    Record(*p.fake, FakeEvent::kSettings, 0, SettingsText(s));
    return;
  }
  if (p.fd < 0 || p.failed) return;
  termios t{};
  if (tcgetattr(p.fd, &t) != 0) {
    SetFailed(p, IoErrorText(errno));
    return;
  }
  t.c_cflag &= ~kFormatFlags;
  t.c_cflag |= FormatFlags(s);
  if (s.baud > 0) {
    cfsetispeed(&t, SpeedFor(s.baud));
    cfsetospeed(&t, SpeedFor(s.baud));
  }
  // TCSADRAIN: bytes already written leave in the old format.
  while (tcsetattr(p.fd, TCSADRAIN, &t) != 0) {
    if (errno == EINTR) continue;
    SetFailed(p, IoErrorText(errno));
    return;
  }
}

void ApplyModemLines(SerialPort& p, uint8_t old) {
  bool dtr = p.mcr & kMcrDtr, rts = p.mcr & kMcrRts;
  if (p.fake) {
    FakeUart& f = *p.fake;
    f.dtr = dtr;
    f.rts = rts;
    Record(f, FakeEvent::kModem);
    if (f.onModemLines) f.onModemLines(f, dtr, rts);
    return;
  }
  if (p.fd < 0 || p.failed || !p.hasModemLines) return;
  // The lines change after the bytes sent before, as on the UART.
  RealDrain(p);
  int set = 0, clear = 0;
  (dtr ? set : clear) |= TIOCM_DTR;
  (rts ? set : clear) |= TIOCM_RTS;
  (void)old;
  for (int pass = 0; pass < 2; ++pass) {
    int bits = pass == 0 ? set : clear;
    if (!bits) continue;
    if (ioctl(p.fd, pass == 0 ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
      if (errno == ENOTTY || errno == EINVAL) {
        p.hasModemLines = false;  // a pseudo-terminal: no modem lines, quietly
        return;
      }
      SetFailed(p, IoErrorText(errno));
      return;
    }
  }
}

void Transmit(SerialPort& p, uint8_t b) {
  if (p.fake) {
    if (FakeVanished(p)) return;
    FakeUart& f = *p.fake;
    Record(f, FakeEvent::kPcByte, b);
    if (f.pcByteTimeUs > 0) AdvanceTo(NowUs() + f.pcByteTimeUs);
    if (f.onPcByte) f.onPcByte(f, b);
    return;
  }
  if (p.fd < 0 || p.failed) return;
  char c = char(b);
  RealWriteAll(p, &c, 1);
}

// True when a byte is waiting now (checks the device without waiting).
bool DataReady(SerialPort& p) {
  if (HasBuffered(p)) return true;
  if (p.fake) {
    if (FakeVanished(p)) return false;
    FakeDeliver(p);
  } else {
    RealFill(p);
  }
  return HasBuffered(p);
}

uint8_t TakeRx(SerialPort& p) {
  uint8_t b = uint8_t(p.rx[p.rxPos++]);
  p.lastRx = b;
  if (p.fake) Record(*p.fake, FakeEvent::kBoardByte, b);
  CompactRx(p);
  return b;
}

bool FinishOpen(SerialPort& p, std::string& error) {
  termios t{};
  if (tcgetattr(p.fd, &t) != 0) {
    error = SerialDisplayName(p) + ": " + OpenErrorTextFor(errno == EINVAL ? ENOTTY : errno);
    return false;
  }
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~tcflag_t(CRTSCTS | HUPCL);
  t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  if (tcsetattr(p.fd, TCSANOW, &t) != 0) {
    error = SerialDisplayName(p) + ": " + OpenErrorTextFor(errno);
    return false;
  }
  int bits = 0;
  if (ioctl(p.fd, TIOCMGET, &bits) != 0) p.hasModemLines = false;
  if (p.hasModemLines) {
    p.mcr = 0;
    if (bits & TIOCM_DTR) p.mcr |= kMcrDtr;
    if (bits & TIOCM_RTS) p.mcr |= kMcrRts;
  }
  return true;
}

}  // namespace

// ---- line format ------------------------------------------------------------

SerialSettings DecodeLineControl(uint8_t lcr, uint16_t divisor) {
  SerialSettings s;
  s.baud = divisor ? 115200 / divisor : 0;
  s.dataBits = 5 + (lcr & 0x03);
  s.stopBits = (lcr & 0x04) ? 2 : 1;
  if (!(lcr & 0x08))
    s.parity = 'N';
  else if (lcr & 0x20)
    s.parity = (lcr & 0x10) ? 'S' : 'M';  // stick parity: even-select clear = bit 1
  else
    s.parity = (lcr & 0x10) ? 'E' : 'O';
  return s;
}

std::string SettingsText(const SerialSettings& s) {
  return std::to_string(s.baud) + " " + std::to_string(s.dataBits) + s.parity +
         std::to_string(s.stopBits);
}

std::string SerialFormatFlagsText(const SerialSettings& s) {
  tcflag_t f = FormatFlags(s);
  static const char* const sizes[] = {"CS5", "CS6", "CS7", "CS8"};
  tcflag_t size = f & CSIZE;
  std::string out = sizes[size == CS5 ? 0 : size == CS6 ? 1 : size == CS7 ? 2 : 3];
  if (f & CSTOPB) out += " CSTOPB";
  if (f & PARENB) out += " PARENB";
  if (f & PARODD) out += " PARODD";
  if (f & CMSPAR) out += " CMSPAR";
  return out;
}

std::string SerialOpenErrorText(int err) { return OpenErrorTextFor(err); }
std::string SerialIoErrorText(int err) { return IoErrorText(err); }

// ---- fake UART ---------------------------------------------------------------

void FakeUartInit(FakeUart& f) { f = FakeUart(); }

void FakeBoardSendAt(FakeUart& f, int64_t atUs, const std::string& bytes) {
  if (!f.toPc.empty() && f.toPc.back().atUs > atUs) atUs = f.toPc.back().atUs;
  for (char c : bytes) f.toPc.push_back({atUs, uint8_t(c)});
}

void FakeBoardSend(FakeUart& f, const std::string& bytes, int64_t delayUs) {
  FakeBoardSendAt(f, NowUs() + delayUs, bytes);
}

std::string FakePcBytes(const FakeUart& f) {
  std::string out;
  for (const FakeEvent& e : f.timeline)
    if (e.kind == FakeEvent::kPcByte) out.push_back(char(e.byte));
  return out;
}

std::string FakeTimelineText(const FakeUart& f) {
  std::string out;
  char buf[96];
  for (const FakeEvent& e : f.timeline) {
    snprintf(buf, sizeof buf, "%lld.%03lld ", (long long)(e.timeUs / 1000),
             (long long)(e.timeUs % 1000));
    out += buf;
    switch (e.kind) {
      case FakeEvent::kOpen: out += "open"; break;
      case FakeEvent::kClose: out += "close"; break;
      case FakeEvent::kSettings: out += "settings " + e.text; break;
      case FakeEvent::kModem:
        out += std::string("modem dtr=") + (e.dtr ? "1" : "0") + " rts=" + (e.rts ? "1" : "0");
        break;
      case FakeEvent::kPcByte:
        snprintf(buf, sizeof buf, "pc %02X", e.byte);
        out += buf;
        break;
      case FakeEvent::kBoardByte:
        snprintf(buf, sizeof buf, "board %02X", e.byte);
        out += buf;
        break;
    }
    out += "\n";
  }
  return out;
}

// ---- the port record ---------------------------------------------------------

void SerialInit(SerialPort& p) { p = SerialPort(); }

std::string ComDevicePath(int n) {
  if (n < 1 || n > 4) return "";
  std::string var = "COM" + std::to_string(n);
  const char* v = getenv(var.c_str());
  if (v && *v) return v;
  return "/dev/ttyS" + std::to_string(n - 1);
}

std::string SerialDisplayName(const SerialPort& p) {
  if (p.name.empty()) return p.device;
  if (p.device.empty() || p.device == p.name) return p.name;
  return p.name + " (" + p.device + ")";
}

bool SerialOpenPath(SerialPort& p, const std::string& path, std::string& error) {
  std::string name = p.name.empty() ? path : p.name;
  SerialInit(p);
  p.name = name;
  p.device = path;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = SerialDisplayName(p) + ": " + OpenErrorTextFor(errno);
    SerialInit(p);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    error = SerialDisplayName(p) + ": " +
            (err == EWOULDBLOCK ? OpenErrorTextFor(EBUSY) : OpenErrorTextFor(err));
    SerialInit(p);
    return false;
  }
  p.fd = fd;
  p.ownsFd = true;
  if (!FinishOpen(p, error)) {
    close(fd);
    SerialInit(p);
    return false;
  }
  return true;
}

bool SerialOpenCom(SerialPort& p, int n, std::string& error) {
  std::string path = ComDevicePath(n);
  if (path.empty()) {
    error = "COM" + std::to_string(n) + ": no such port (COM1 to COM4)";
    return false;
  }
  SerialInit(p);
  p.name = "COM" + std::to_string(n);
  return SerialOpenPath(p, path, error);
}

bool SerialOpenFd(SerialPort& p, int fd, const std::string& name, bool takeOwnership,
                  std::string& error) {
  SerialInit(p);
  p.name = name;
  p.device = name;
  p.fd = fd;
  p.ownsFd = takeOwnership;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  if (!FinishOpen(p, error)) {
    if (takeOwnership) close(fd);
    SerialInit(p);
    return false;
  }
  return true;
}

void SerialOpenFake(SerialPort& p, FakeUart& f, const std::string& name) {
  SerialInit(p);
  p.name = name;
  p.device = "fake";
  if (!f.present) return;  // stays closed, as a missing device
  p.fake = &f;
  Record(f, FakeEvent::kOpen);
}

void SerialClose(SerialPort& p) {
  if (p.fake) Record(*p.fake, FakeEvent::kClose);
  if (p.fd >= 0 && p.ownsFd) close(p.fd);  // closing also drops the flock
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

// ---- registers ---------------------------------------------------------------

void UartOut(SerialPort& p, int offset, uint8_t value) {
  if (!SerialIsOpen(p)) return;
  bool dlab = p.lcr & kLcrDivisorAccess;
  switch (offset) {
    case kUartData:
      if (dlab)
        p.divisor = uint16_t((p.divisor & 0xFF00) | value);
      else
        Transmit(p, value);
      break;
    case kUartInterrupt:
      if (dlab)
        p.divisor = uint16_t((p.divisor & 0x00FF) | (value << 8));
      else
        p.ier = value;
      break;
    case kUartLineControl:
      p.lcr = value;
      if (!(value & kLcrDivisorAccess)) {
        if (!p.fake) RealDrain(p);
        ApplyFormat(p);
      }
      break;
    case kUartModemControl: {
      uint8_t old = p.mcr;
      p.mcr = value;
      ApplyModemLines(p, old);
      break;
    }
    case 7:
      p.scratch = value;
      break;
    default:
      break;  // identification, status: read only
  }
}

uint8_t UartIn(SerialPort& p, int offset) {
  if (!SerialIsOpen(p)) return 0xFF;
  bool dlab = p.lcr & kLcrDivisorAccess;
  switch (offset) {
    case kUartData:
      if (dlab) return uint8_t(p.divisor & 0xFF);
      return DataReady(p) ? TakeRx(p) : p.lastRx;
    case kUartInterrupt:
      return dlab ? uint8_t(p.divisor >> 8) : p.ier;
    case kUartIdent:
      return 0x01;
    case kUartLineControl:
      return p.lcr;
    case kUartModemControl:
      return p.mcr;
    case kUartLineStatus:
      return uint8_t(kLsrThrEmpty | kLsrTxIdle | (DataReady(p) ? kLsrDataReady : 0));
    case kUartModemStatus: {
      if (p.fake) return p.fake->modemStatus;
      int bits = 0;
      if (p.failed || !p.hasModemLines || ioctl(p.fd, TIOCMGET, &bits) != 0)
        return kMsrCts | kMsrDsr | kMsrDcd;
      uint8_t m = 0;
      if (bits & TIOCM_CTS) m |= kMsrCts;
      if (bits & TIOCM_DSR) m |= kMsrDsr;
      if (bits & TIOCM_RI) m |= kMsrRi;
      if (bits & TIOCM_CD) m |= kMsrDcd;
      return m;
    }
    case 7:
      return p.scratch;
    default:
      return 0xFF;
  }
}

// ---- waiting -----------------------------------------------------------------

SerialWake SerialWait(SerialPort& p, int extraFd, int64_t timeoutUs) {
  auto extraReady = [&]() {
    if (extraFd < 0) return false;
    pollfd pf{extraFd, POLLIN, 0};
    return poll(&pf, 1, 0) > 0 && (pf.revents & (POLLIN | POLLHUP | POLLERR));
  };
  if (!SerialIsOpen(p) || p.failed) {
    // Nothing will come: wait out the time (bounded, so a caller's loop never spins).
    if (extraReady()) return SerialWake::kExtra;
    if (timeoutUs > 0) SleepUs(timeoutUs);
    return p.failed ? SerialWake::kFailed : SerialWake::kTimeout;
  }
  if (DataReady(p)) return SerialWake::kData;
  if (extraReady()) return SerialWake::kExtra;
  int64_t start = NowUs();
  int64_t deadline = timeoutUs < 0 ? INT64_MAX : start + timeoutUs;

  if (p.fake) {
    FakeUart& f = *p.fake;
    if (!f.toPc.empty() && f.toPc.front().atUs <= deadline) {
      AdvanceTo(f.toPc.front().atUs);
      FakeDeliver(p);
      return SerialWake::kData;
    }
    if (timeoutUs < 0) return extraFd >= 0 ? SerialWake::kExtra : SerialWake::kTimeout;
    AdvanceTo(deadline);
    return extraReady() ? SerialWake::kExtra : SerialWake::kTimeout;
  }

  for (;;) {
    pollfd pf[2] = {{p.fd, POLLIN, 0}, {extraFd, POLLIN, 0}};
    int64_t now = NowUs();
    if (ClockIsVirtual()) now = start;  // a real device waits real time
    timespec ts{};
    timespec* tp = nullptr;
    if (timeoutUs >= 0) {
      int64_t left = deadline - now;
      if (ClockIsVirtual()) left = timeoutUs;
      if (left < 0) left = 0;
      ts.tv_sec = left / 1000000;
      ts.tv_nsec = (left % 1000000) * 1000;
      tp = &ts;
    }
    int r = ppoll(pf, extraFd >= 0 ? 2 : 1, tp, nullptr);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      SetFailed(p, IoErrorText(errno));
      return SerialWake::kFailed;
    }
    if (r == 0) return SerialWake::kTimeout;
    if (pf[0].revents) {
      RealFill(p);
      if (HasBuffered(p)) return SerialWake::kData;
      if (p.failed) return SerialWake::kFailed;
    }
    if (extraFd >= 0 && pf[1].revents) return SerialWake::kExtra;
    if (ClockIsVirtual()) return SerialWake::kTimeout;
    if (timeoutUs >= 0 && NowUs() >= deadline) return SerialWake::kTimeout;
  }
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
  return RealWriteAll(p, bytes.data(), bytes.size());
}

void SerialDrain(SerialPort& p) {
  if (!p.fake) RealDrain(p);
}

void SerialFlushInput(SerialPort& p) {
  p.rx.clear();
  p.rxPos = 0;
  if (p.fake) {
    FakeDeliver(p);
    p.rx.clear();
  } else if (p.fd >= 0 && !p.failed) {
    tcflush(p.fd, TCIFLUSH);
  }
}

bool SerialReadBackSettings(SerialPort& p, SerialSettings& s, std::string& error) {
  if (p.fake) {
    s = p.fake->settings;
    return true;
  }
  if (p.fd < 0) {
    error = SerialDisplayName(p) + ": not open";
    return false;
  }
  termios t{};
  if (tcgetattr(p.fd, &t) != 0) {
    error = SerialDisplayName(p) + ": " + IoErrorText(errno);
    return false;
  }
  static const int sizes[] = {5, 6, 7, 8};
  s.dataBits = sizes[(t.c_cflag & CSIZE) == CS5 ? 0 : (t.c_cflag & CSIZE) == CS6 ? 1
                     : (t.c_cflag & CSIZE) == CS7 ? 2 : 3];
  s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  if (!(t.c_cflag & PARENB))
    s.parity = 'N';
  else if (t.c_cflag & CMSPAR)
    s.parity = (t.c_cflag & PARODD) ? 'M' : 'S';
  else
    s.parity = (t.c_cflag & PARODD) ? 'O' : 'E';
  struct Row { speed_t speed; int baud; };
  static const Row rows[] = {{B1200, 1200}, {B2400, 2400},   {B4800, 4800},
                             {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
                             {B57600, 57600}, {B115200, 115200}};
  s.baud = 0;
  speed_t sp = cfgetospeed(&t);
  for (const Row& r : rows)
    if (r.speed == sp) s.baud = r.baud;
  return true;
}

bool SerialPortFailed(const SerialPort& p) { return p.failed; }

std::string SerialTakeError(SerialPort& p) {
  if (p.errorReported || p.error.empty()) return "";
  p.errorReported = true;
  return p.error;
}

}  // namespace platform
