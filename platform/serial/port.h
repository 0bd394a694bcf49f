// Serial ports: a COM port is a Linux tty device, seen through a small model of the
// 8250 UART's registers so that callers can program it the way the board software
// expects (divisor, line control, modem control, line status, modem status).
//
// Three back ends share one record:
//  - real: a termios device opened by COM number or path (or an fd handed in, e.g. a
//    pseudo-terminal), locked with flock(2) as serial terminals do;
//  - network: a path "rfc2217://HOST:PORT" is a serial port on another machine, behind
//    a telnet COM-PORT-OPTION server such as ser2net (format and DTR/RTS travel with
//    the data); "tcp://HOST:PORT" is a raw socket that carries the data only;
//  - fake: a FakeUart, an in-memory UART with a scripted board on its far side, which
//    records every setting, modem-line change and byte on a time line stamped with the
//    clock of platform/clock.h (use the virtual clock in tests).
//
// The record and its waits live in port.cpp, the register model in uart.cpp,
// each back end in a file of its own (tty.cpp, network.cpp,
// fakeuart.cpp); what they
// share is declared in backend.h, which callers do not include.
//
// Poll counts of the board software become times: see the k...TimeoutUs constants.
// No call here throws or exits; failures are texts naming the device and the cause.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial/rfc2217.h"

namespace platform {

// ---------------------------------------------------------------------------
// 8250 register offsets and bits.
// ---------------------------------------------------------------------------
enum UartRegister : int {
  kUartData = 0,          // receive buffer / transmit holding; divisor low when LCR bit 7
  kUartInterrupt = 1,     // interrupt enable; divisor high when LCR bit 7
  kUartIdent = 2,         // interrupt identification (reads 0x01: nothing pending)
  kUartLineControl = 3,
  kUartModemControl = 4,
  kUartLineStatus = 5,
  kUartModemStatus = 6,
};
constexpr uint8_t kLcrDivisorAccess = 0x80;
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut2 = 0x08;
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kLsrTxIdle = 0x40;
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

// Times that replace the poll counts of the board software (documented in
// docs/design.md). A byte that is already waiting is always taken at once.
constexpr int64_t kLinkReceiveTimeoutUs = 40000;    // the tools' 10000 status polls
constexpr int64_t kReceiveReplyTimeoutUs = 30000;   // velko's 3200 polls (loader reply)
constexpr int64_t kReceiveByteTimeoutUs = 100000;   // velko's 32000 polls
// A device that failed or is missing is looked for again this often (about twice a
// second, as serial terminals do), by the programs that wait for it to come back.
constexpr int64_t kSerialReconnectEveryUs = 500000;
// Network ports: how long connecting may take, and how long the opening waits for the
// server's answer to COM-PORT-OPTION.
constexpr int64_t kNetConnectTimeoutUs = 5000000;
constexpr int64_t kNetNegotiateTimeoutUs = 2000000;

// What a port takes from its far end at most, so that a device or a server that
// misbehaves (floods, asks and never reads) can neither fill the memory nor keep the
// program from its keys. A network port that passes a limit is dropped as a vanished
// device is, with a message that says which limit it passed.
struct SerialLimits {
  // Bytes one look at the device reads at most; the rest waits in the driver or the
  // socket (and holds the sender back), to be read on the next look.
  size_t fillBytes = 16384;
  // Network: bytes received in one second above which the far end is taken for a
  // flood: the fastest serial line of a board (921 600 baud) carries about 92 KB.
  size_t floodBytesPerSecond = 256u << 10;
  // Network: protocol answers and data that may wait for a far end that does not read.
  size_t queueBytes = 65536;
  // Network: how long bytes may wait without the far end taking any of them.
  int64_t stallUs = 3000000;
  // Notices waiting to be taken; one more says that the rest were left out.
  size_t noticeCount = 16;
};
// The limits in force (tests make them smaller).
SerialLimits& SerialLimitsInForce();

// Line format decoded from divisor and line control (what the port was asked for).
struct SerialSettings {
  int baud = 9600;        // 115200 / divisor (0 when the divisor is 0)
  int dataBits = 8;       // 5..8
  int stopBits = 1;       // 1 or 2
  char parity = 'N';      // 'N', 'O', 'E', 'M' (mark, bit always 1), 'S' (space, always 0)
};
// Decodes an 8250 line control value and divisor into a line format.
SerialSettings DecodeLineControl(uint8_t lcr, uint16_t divisor);
// "9600 8N2", "9600 8M1" ...
std::string SettingsText(const SerialSettings& s);
// The termios format bits a real device is asked for, by name: "CS8 CSTOPB" for 8N2,
// "CS8 PARENB PARODD CMSPAR" for mark parity. (A pseudo-terminal drops the parity bits,
// so this is where tests see them.)
std::string SerialFormatFlagsText(const SerialSettings& s);
// The cause part of the messages for an errno from opening a device, and from reading
// or writing one that is in use.
std::string SerialOpenErrorText(int err);
std::string SerialIoErrorText(int err);
// True for the errnos that mean the device itself is gone or unusable (EIO, ENXIO,
// ENODEV, EBADF, EPIPE ...), as opposed to a request the driver refused (EINVAL).
bool SerialErrnoMeansGone(int err);

// What of a line format the driver did not take, in words, comparing what was asked
// with what the device reports back: "" when everything was taken, else e.g.
// "the driver did not take mark parity (the line runs 9600 8N1)". On a line without a
// wire (lineless: a pseudo-terminal) parity and data size do not exist, so their loss is
// not a shortfall there.
std::string FormatShortfallText(const SerialSettings& asked, const SerialSettings& got,
                                bool lineless);

// ---------------------------------------------------------------------------
// Fake UART: the test back end.
// ---------------------------------------------------------------------------
struct FakeEvent {
  enum Kind {
    kOpen,      // the PC opened the port
    kClose,     // the PC closed it
    kSettings,  // a line format came into force (text: SettingsText)
    kModem,     // DTR/RTS changed (dtr, rts)
    kPcByte,    // the PC sent `byte`
    kBoardByte, // the PC read `byte` sent by the board
  };
  int64_t timeUs = 0;     // clock of platform/clock.h when it happened
  Kind kind = kPcByte;
  uint8_t byte = 0;
  bool dtr = false, rts = false;
  std::string text;
};

struct FakeUart {
  // Board script. Called synchronously when the PC sends a byte or changes DTR/RTS;
  // the script answers with FakeBoardSend / FakeBoardSendAt.
  std::function<void(FakeUart&, uint8_t byte)> onPcByte;
  std::function<void(FakeUart&, bool dtr, bool rts)> onModemLines;

  // Bytes on their way to the PC, each with the time it arrives, in time order.
  struct Pending { int64_t atUs; uint8_t byte; };
  std::deque<Pending> toPc;

  std::vector<FakeEvent> timeline;

  // Line state as the PC set it.
  SerialSettings settings;
  bool dtr = false, rts = false;
  uint8_t modemStatus = kMsrCts | kMsrDsr | kMsrDcd;  // what MSR reads

  bool takesStickParity = true;  // false: a driver without mark/space parity (no
                                 // CMSPAR): the settings read back without parity
  bool present = true;       // false: opening fails as for a missing device
  bool vanishOnNextIo = false;  // true: the next read/write fails as an unplugged adapter
  int64_t pcByteTimeUs = 0;  // line time per byte the PC sends (0: instant)
};

// Empties the record: no script, no pending bytes, empty time line, present.
void FakeUartInit(FakeUart& f);
// Board side: bytes that reach the PC `delayUs` after now, or at absolute time atUs.
// A later call never lets its bytes arrive before bytes already scheduled.
void FakeBoardSend(FakeUart& f, const std::string& bytes, int64_t delayUs = 0);
void FakeBoardSendAt(FakeUart& f, int64_t atUs, const std::string& bytes);
// Every byte the PC sent, in order.
std::string FakePcBytes(const FakeUart& f);
// The time line, one event a line: "<ms>.<us3> <kind> <detail>", for failure output.
std::string FakeTimelineText(const FakeUart& f);

// ---------------------------------------------------------------------------
// The port record.
// ---------------------------------------------------------------------------
struct SerialPort {
  std::string name;           // "COM2" or the path it was opened by
  std::string device;         // the device path ("/dev/ttyS1"), or "fake"
  int fd = -1;                // real back end: the open tty
  bool ownsFd = true;         // false when the fd was handed in
  FakeUart* fake = nullptr;   // fake back end
  bool hasModemLines = true;  // false on a pseudo-terminal (ENOTTY from TIOCM*)
  bool lineless = false;      // a pseudo-terminal: no wire, so no parity or data size
  bool failed = false;        // the device failed while in use (vanished): no more I/O
  std::string error;          // first failure text, kept until SerialTakeError

  // Network back end (fd is the socket).
  enum class Net { kNone, kRfc2217, kRawTcp } net = Net::kNone;
  ComProtocol com;            // telnet and COM-PORT-OPTION state (kRfc2217)
  bool rawNoticeGiven = false;
  bool modemStateKnown = false;  // the server sent a modem state
  // Things about the link that are not failures (a setting the server refused, a raw
  // link that cannot carry a format): handed out once each by SerialTakeNotice. A
  // notice already told while the port is open is not told again, and at most
  // SerialLimits::noticeCount wait (then one saying that further ones were left out).
  std::deque<std::string> notices;
  std::vector<std::string> noticesTold;
  bool noticesCut = false;
  // Network: bytes for the far end that its socket did not take yet (protocol answers
  // and data, in order), since when none of them left, and the bytes received in the
  // current second (from floodStartUs) with what waited unread when it began.
  std::string netOut;
  int64_t netOutSinceUs = 0;
  int64_t floodStartUs = 0;
  size_t floodBytes = 0;
  size_t floodUnreadAtStart = 0;

  // 8250 register model.
  uint8_t lcr = 0x03;
  uint8_t mcr = 0;
  uint8_t ier = 0;
  uint8_t scratch = 0;
  uint16_t divisor = 12;
  uint8_t lastRx = 0;         // what the receive buffer reads when nothing is waiting
  std::string rx;             // bytes read from the device, not yet taken
  size_t rxPos = 0;
  bool errorReported = false; // `error` was already handed out once
  // After every line format set through the registers the settings are read back; what
  // the driver did not take becomes a notice, the first time that shortfall is met.
};

// Clears the record (closed port, reset register model).
void SerialInit(SerialPort& p);

// Device path of COM n (1..4): the device given by SetComDevice (the command line's
// --port), else the environment variable COMn if set and not empty, else
// /dev/ttyS(n-1). Other n: "".
std::string ComDevicePath(int n);
// Names the device of COM n for the rest of the run; "" drops the name again.
void SetComDevice(int n, const std::string& device);
// Where COM n's device name comes from: "--port", "environment COM2" or "default".
std::string ComDeviceSource(int n);
// "COM2 (/dev/ttyS1)" for messages.
std::string SerialDisplayName(const SerialPort& p);

// Opens COM n, a device path (or a network path, see above), a descriptor handed in (not locked, not closed by
// SerialClose unless takeOwnership), or a fake. The real opens are non-blocking (do not
// wait for carrier), take an exclusive flock, set raw mode 9600 8N1 with CLOCAL and
// CREAD, and leave DTR/RTS as the driver has them. On failure `error` reads e.g.
//   "COM2 (/dev/ttyUSB0): permission denied: add your user to group dialout
//    (sudo usermod -aG dialout $USER) and log in again"
// and the record stays closed.
bool SerialOpenCom(SerialPort& p, int n, std::string& error);
bool SerialOpenPath(SerialPort& p, const std::string& path, std::string& error);
bool SerialOpenFd(SerialPort& p, int fd, const std::string& name, bool takeOwnership,
                  std::string& error);
// Opening again a port that was lost, from a loop whose keys must stay live: as
// SerialOpenCom / SerialOpenPath, except that a network connection which is not made at
// once goes on in the background and the call fails at once ("... no answer yet"); the
// next call for the same path takes it up where it is, within kNetConnectTimeoutUs of
// its start. The host's addresses from the last look-up are used, so no name server is
// waited for either. (Once the server accepted, its telnet answer is still waited for,
// at most kNetNegotiateTimeoutUs.)
bool SerialReopenCom(SerialPort& p, int n, std::string& error);
bool SerialReopenPath(SerialPort& p, const std::string& path, std::string& error);
// A second record on the device of `p` for a thread that only reads (and answers the
// network protocol): same descriptor, not owned, protocol state copied from `p`.
bool SerialOpenReader(SerialPort& reader, const SerialPort& p, std::string& error);
// True for the network paths "rfc2217://HOST:PORT" and "tcp://HOST:PORT".
bool SerialIsNetworkPath(const std::string& path);
void SerialOpenFake(SerialPort& p, FakeUart& f, const std::string& name = "COM2");
void SerialClose(SerialPort& p);
bool SerialIsOpen(const SerialPort& p);

// Port probe of a COM number: true when the port is absent, that is the device cannot
// be opened or is not a serial device (the bus read of a missing UART gives 0xFF).
// `reason` gets the text of the failure. A busy port counts as present.
bool SerialProbeAbsent(int n, std::string& reason);

// ---------------------------------------------------------------------------
// The 8250 register model. Offsets 0..6 relative to the base.
//  out 0: transmit (or divisor low with LCR bit 7); blocks until the device takes it
//  out 1: interrupt enable (or divisor high)
//  out 3: line control; when bit 7 is clear the divisor and format go to the device
//         (0x07 = 8N2, 0x03 = 8N1, 0x2B = 8 data + mark parity + 1 stop, 0x3B = space;
//         mark/space use CMSPAR). Output already sent is drained first. The settings
//         are then read back (a shortfall becomes a notice); a driver that refuses a
//         format is not a failed device.
//  out 4: modem control: DTR (bit 0), RTS (bit 1) go to the device lines (after the
//         output drained, so line changes keep their place among the bytes)
//  in 0:  the next received byte (or the last one again when none is waiting)
//  in 5:  bit 0 data ready (checks the device without waiting), bits 5/6 always set
//  in 6:  modem status (CTS/DSR/RI/DCD from the device; a pty reads 0xB0)
// A closed port reads 0xFF everywhere, like the bus without a UART; writes are dropped.
// After a device failure (SerialPortFailed) the port reads as a silent line.
// ---------------------------------------------------------------------------
void UartOut(SerialPort& p, int offset, uint8_t value);
uint8_t UartIn(SerialPort& p, int offset);

// True as soon as a byte is waiting (at once when one already is), false after
// timeoutUs without one. Never busy-waits: poll(2) on the device, or, for the fake,
// moves the virtual clock to the next scheduled byte or to the timeout.
bool UartWaitData(SerialPort& p, int64_t timeoutUs);

// Waits for a received byte or for `extraFd` to become readable (e.g. the keyboard or a
// wake-up pipe), up to timeoutUs (< 0: no limit). extraFd < 0: none.
enum class SerialWake { kTimeout, kData, kExtra, kFailed };
SerialWake SerialWait(SerialPort& p, int extraFd, int64_t timeoutUs);

// The descriptor to poll together with others (-1 for the fake and when closed).
int SerialFd(const SerialPort& p);

// Bulk helpers beside the registers (same buffer, same ordering).
// Takes every byte waiting now (no wait); false when the device failed.
bool SerialReadAvailable(SerialPort& p, std::string& out);
// Sends all bytes (blocking until the device took them); false when it failed.
bool SerialWrite(SerialPort& p, const std::string& bytes);
// Waits until everything sent has left (tcdrain).
void SerialDrain(SerialPort& p);
// Throws away received bytes not yet taken, in the buffer and in the driver.
void SerialFlushInput(SerialPort& p);

// Settings as the device reports them (tcgetattr) or, for the fake, as asked.
bool SerialReadBackSettings(SerialPort& p, SerialSettings& s, std::string& error);

// Failure of a device in use (EIO/ENXIO: adapter unplugged ...). The first failure is
// kept in p.error; SerialTakeError returns it once (then ""), so a loop reports it once.
bool SerialPortFailed(const SerialPort& p);
std::string SerialTakeError(SerialPort& p);
// The next notice about the link (see SerialPort::notices), or "" when none is left.
std::string SerialTakeNotice(SerialPort& p);

}  // namespace platform
