// Internal to platform/serial/: what the port record, the 8250 register model and
// the back ends (termios device, fake UART) share. Callers use platform/serial/port.h.
//
// Each back end keeps its device work in a file of its own:
//   port.cpp      the port record: names, open/close, waits, bulk helpers, failures
//   uart.cpp      the 8250 register model and the line format it decodes
//   tty.cpp       a termios device (a COM port, a path, a descriptor handed in)
//   network.cpp   a network port: RFC 2217 or raw TCP over a socket
//   fakeuart.cpp  FakeUart, the in-memory test back end
// The record code picks the back end by the record's fields (fake set: fake UART,
// net set: network, else the termios descriptor).
#pragma once
#include <cstdint>
#include <string>

#include "platform/serial/port.h"

namespace platform {
namespace serialdetail {

// ---- the record (port.cpp) ------------------------------------------------
// Marks the port failed with "<name>: why"; the first failure is kept.
void SetFailed(SerialPort& p, const std::string& why);
bool HasBuffered(const SerialPort& p);
// Puts "<name>: text" among the notices: once while the port is open, and within
// SerialLimits::noticeCount.
void AddNotice(SerialPort& p, const std::string& text);
// Drops bytes already taken from the receive buffer.
void CompactRx(SerialPort& p);
// True when a byte is waiting now (checks the device without waiting).
bool DataReady(SerialPort& p);
// Takes the next received byte (one must be waiting).
uint8_t TakeRx(SerialPort& p);
// Sends one byte through the port's back end.
void Transmit(SerialPort& p, uint8_t b);

// Reads what the device holds without waiting, by the port's back end.
void FdFill(SerialPort& p);

// ---- termios back end (tty.cpp) ------------------------------------
// Reads what the driver holds without waiting; detects hang-up and vanishing.
void TtyFill(SerialPort& p);
// Writes all bytes to the descriptor (a tty or, without SIGPIPE, a socket).
bool FdWriteAll(SerialPort& p, const char* data, size_t n);
void TtyDrain(SerialPort& p);
void TtyApplyFormat(SerialPort& p, const SerialSettings& s);
void TtyApplyModemLines(SerialPort& p, bool dtr, bool rts);
uint8_t TtyModemStatus(SerialPort& p);
// The descriptor part of SerialWait (termios and network): nothing is waiting yet
// and extraFd is not ready.
SerialWake FdWait(SerialPort& p, int extraFd, int64_t timeoutUs);
void TtyFlushInput(SerialPort& p);
bool TtyReadBackSettings(SerialPort& p, SerialSettings& s, std::string& error);
void TtyClose(SerialPort& p);

// ---- network back end (network.cpp) -------------------------------------------
// Without `wait`, a connection that is not made at once goes on in the background and
// the open fails at once; the next open of the path takes it up.
bool NetOpen(SerialPort& p, const std::string& path, bool wait, std::string& error);
void NetFill(SerialPort& p);
// The network part of SerialWait: also sends what waits for the far end as room comes,
// and ends after one bounded read that brought no data (a flood of protocol bytes
// returns to the program's loop).
SerialWake NetWait(SerialPort& p, int extraFd, int64_t timeoutUs);
bool NetWrite(SerialPort& p, const char* data, size_t n);
void NetApplyFormat(SerialPort& p, const SerialSettings& s);
void NetApplyModemLines(SerialPort& p, bool dtr, bool rts);
uint8_t NetModemStatus(SerialPort& p);
void NetFlushInput(SerialPort& p);
bool NetReadBackSettings(SerialPort& p, SerialSettings& s, std::string& error);
// The cause part of a message for an errno of a socket in use.
std::string NetIoErrorText(int err);

// ---- fake UART (fakeuart.cpp) -----------------------------------------------
void FakeRecord(FakeUart& f, FakeEvent::Kind kind, uint8_t byte = 0,
                const std::string& text = "");
// Moves every byte whose time has come into the receive buffer.
void FakeDeliver(SerialPort& p);
// Consumes the vanish switch; true when the device is gone now.
bool FakeVanished(SerialPort& p);
void FakeTransmit(SerialPort& p, uint8_t b);
void FakeApplyFormat(SerialPort& p, const SerialSettings& s);
void FakeApplyModemLines(SerialPort& p, bool dtr, bool rts);
// The fake part of SerialWait: nothing is waiting yet and extraFd is not ready.
SerialWake FakeWait(SerialPort& p, int extraFd, int64_t timeoutUs);
void FakeFlushInput(SerialPort& p);

// True when extraFd (if any, >= 0) is readable now.
bool ExtraFdReady(int extraFd);

}  // namespace serialdetail
}  // namespace platform
