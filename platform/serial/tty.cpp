// The termios back end of the serial layer: a COM port, a device path or a descriptor
// handed in (e.g. a pseudo-terminal).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/fdio.h"
#include "platform/serial/port.h"
#include "platform/serial/backend.h"

namespace platform {
namespace {

using serialdetail::SetFailed;

// The speeds a line is set to and read back by, one table for both ways.
struct SpeedRow { int baud; speed_t speed; };
constexpr SpeedRow kSpeeds[] = {
    {50, B50},     {75, B75},     {110, B110},     {134, B134},     {150, B150},
    {200, B200},   {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400}, {4800, B4800}, {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}};

speed_t SpeedFor(int baud) {
  speed_t best = B50;
  for (const SpeedRow& r : kSpeeds)
    if (r.baud <= baud) best = r.speed;
  return best;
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

// A pseudo-terminal slave (Unix 98 ptys use the majors 136..143) or a master: it has no
// wire, so the driver keeps no parity and always runs 8 data bits.
bool IsPseudoTerminal(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned major = ::major(st.st_rdev);
  if (major >= 136 && major <= 143) return true;
  int n = 0;
  return ioctl(fd, TIOCGPTN, &n) == 0;  // the master side (/dev/ptmx)
}

bool FinishOpen(SerialPort& p, std::string& error) {
  termios t{};
  if (tcgetattr(p.fd, &t) != 0) {
    error = SerialDisplayName(p) + ": " + SerialOpenErrorText(errno == EINVAL ? ENOTTY : errno);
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
    error = SerialDisplayName(p) + ": " + SerialOpenErrorText(errno);
    return false;
  }
  p.lineless = IsPseudoTerminal(p.fd);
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

// ---- texts ---------------------------------------------------------------------

std::string SerialOpenErrorText(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "permission denied: the user must be in the group that owns the device "
             "(usually dialout: sudo usermod -aG dialout $USER) and log in again";
    case ENOENT:
      return "no such device (--list-ports shows the serial devices present; --port "
             "DEVICE or COM1..COM4 in the environment, e.g. COM2=/dev/ttyUSB0, name another)";
    case ENXIO:
    case ENODEV:
      return "no device behind this name (adapter unplugged? --list-ports shows the "
             "serial devices present)";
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

bool SerialErrnoMeansGone(int err) {
  switch (err) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF:
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
      return true;
    default:
      return false;
  }
}

std::string SerialIoErrorText(int err) {
  if (err == EIO || err == ENXIO || err == ENODEV)
    return "the device vanished (" + std::string(strerror(err)) + "; adapter unplugged?)";
  return strerror(err);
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

// ---- opening -------------------------------------------------------------------

bool SerialOpenPath(SerialPort& p, const std::string& path, std::string& error) {
  if (SerialIsNetworkPath(path)) return serialdetail::NetOpen(p, path, true, error);
  std::string name = p.name.empty() ? path : p.name;
  SerialInit(p);
  p.name = name;
  p.device = path;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = SerialDisplayName(p) + ": " + SerialOpenErrorText(errno);
    SerialInit(p);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    error = SerialDisplayName(p) + ": " +
            (err == EWOULDBLOCK ? SerialOpenErrorText(EBUSY) : SerialOpenErrorText(err));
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

namespace serialdetail {

void TtyClose(SerialPort& p) {
  if (p.fd >= 0 && p.ownsFd) close(p.fd);  // closing also drops the flock
}

// ---- bytes ---------------------------------------------------------------------

void TtyFill(SerialPort& p) {
  if (p.fd < 0 || p.failed) return;
  CompactRx(p);
  // One look reads a bounded amount: a device that sends without pause (a flood on a
  // pseudo-terminal) waits in the driver, which holds its writer back.
  size_t room = SerialLimitsInForce().fillBytes;
  while (room > 0) {
    char buf[4096];
    ssize_t n = read(p.fd, buf, std::min(sizeof buf, room));
    if (n > 0) {
      p.rx.append(buf, size_t(n));
      room -= size_t(n);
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
    SetFailed(p, SerialIoErrorText(errno));
    return;
  }
}

bool FdWriteAll(SerialPort& p, const char* data, size_t n) {
  const bool socket = p.net != SerialPort::Net::kNone;
  auto cause = [&](int err) { return socket ? NetIoErrorText(err) : SerialIoErrorText(err); };
  if (n == 0 || p.failed) return !p.failed;
  // A full line waits for room, also for as long as the flow stays stopped.
  WriteWait wait;
  wait.pollMs = 5000;
  wait.pollErrorErrno = socket ? ECONNRESET : EIO;
  WritePiece piece;
  if (socket) piece = [&p](const char* d, size_t size) { return send(p.fd, d, size, MSG_NOSIGNAL); };
  if (WriteAll(p.fd, data, n, wait, piece)) return true;
  SetFailed(p, cause(errno));
  return false;
}

void TtyDrain(SerialPort& p) {
  if (p.fd < 0 || p.failed) return;
  while (tcdrain(p.fd) != 0 && errno == EINTR) {
  }
}

void TtyFlushInput(SerialPort& p) {
  if (p.fd >= 0 && !p.failed) tcflush(p.fd, TCIFLUSH);
}

// ---- line format and modem lines ---------------------------------------------------

void TtyApplyFormat(SerialPort& p, const SerialSettings& s) {
  if (p.fd < 0 || p.failed) return;
  termios t{};
  if (tcgetattr(p.fd, &t) != 0) {
    SetFailed(p, SerialIoErrorText(errno));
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
    // glibc reads the settings back after the ioctl and answers EINVAL when the call
    // changed nothing although the driver dropped some of the asked bits (a pty always
    // drops parity, so asking for mark parity twice gives EINVAL). A refused format is
    // not a dead device: the caller's read-back tells what the line runs.
    if (SerialErrnoMeansGone(errno)) SetFailed(p, SerialIoErrorText(errno));
    return;
  }
}

void TtyApplyModemLines(SerialPort& p, bool dtr, bool rts) {
  if (p.fd < 0 || p.failed || !p.hasModemLines) return;
  // The lines change after the bytes sent before, as on the UART.
  TtyDrain(p);
  int set = 0, clear = 0;
  (dtr ? set : clear) |= TIOCM_DTR;
  (rts ? set : clear) |= TIOCM_RTS;
  for (int pass = 0; pass < 2; ++pass) {
    int bits = pass == 0 ? set : clear;
    if (!bits) continue;
    if (ioctl(p.fd, pass == 0 ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
      if (errno == ENOTTY || errno == EINVAL) {
        p.hasModemLines = false;  // a pseudo-terminal: no modem lines, quietly
        return;
      }
      SetFailed(p, SerialIoErrorText(errno));
      return;
    }
  }
}

uint8_t TtyModemStatus(SerialPort& p) {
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

bool TtyReadBackSettings(SerialPort& p, SerialSettings& s, std::string& error) {
  if (p.fd < 0) {
    error = SerialDisplayName(p) + ": not open";
    return false;
  }
  termios t{};
  if (tcgetattr(p.fd, &t) != 0) {
    error = SerialDisplayName(p) + ": " + SerialIoErrorText(errno);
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
  s.baud = 0;
  speed_t sp = cfgetospeed(&t);
  for (const SpeedRow& r : kSpeeds)
    if (r.speed == sp) s.baud = r.baud;
  return true;
}

// ---- waiting ---------------------------------------------------------------------

SerialWake FdWait(SerialPort& p, int extraFd, int64_t timeoutUs) {
  int64_t start = NowUs();
  int64_t deadline = timeoutUs < 0 ? INT64_MAX : start + timeoutUs;
  for (;;) {
    pollfd pf[2] = {{p.fd, POLLIN, 0}, {extraFd, POLLIN, 0}};
    int64_t now = NowUs();
    if (ClockIsVirtual()) now = start;  // a real device waits real time
    int64_t left = -1;
    if (timeoutUs >= 0) {
      left = ClockIsVirtual() ? timeoutUs : deadline - now;
      if (left < 0) left = 0;
    }
    timespec ts{};
    int r = ppoll(pf, extraFd >= 0 ? 2 : 1, PollTimeout(left, ts), nullptr);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      SetFailed(p, SerialIoErrorText(errno));
      return SerialWake::kFailed;
    }
    if (r == 0) return SerialWake::kTimeout;
    if (pf[0].revents) {
      FdFill(p);
      if (HasBuffered(p)) return SerialWake::kData;
      if (p.failed) return SerialWake::kFailed;
    }
    if (extraFd >= 0 && pf[1].revents) return SerialWake::kExtra;
    if (ClockIsVirtual()) return SerialWake::kTimeout;
    if (timeoutUs >= 0 && NowUs() >= deadline) return SerialWake::kTimeout;
  }
}

}  // namespace serialdetail
}  // namespace platform
