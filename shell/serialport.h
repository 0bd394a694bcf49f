// The board line of velko: one UART, programmed through its registers and polled. The
// selected port is a base address (COM1..COM4); the device behind it is opened when it
// is first needed and again after it failed or the selection changed.
#pragma once
#include <cstdint>
#include <string>

#include "platform/serial/boardline.h"
#include "platform/serial/port.h"

namespace shell {

// Line control values: 8 data bits and 2 stop bits; mark and space parity with 1 stop.
constexpr uint8_t kLineNormal = 0x07;
constexpr uint8_t kLineMark = 0x2B;
constexpr uint8_t kLineSpace = 0x3B;

struct SerialPortState {
  // The port, how it is opened again, why it could not be opened (line.openError), and
  // while the device is handed to another program (ReleasePort) the registers as they
  // were (line.settings).
  platform::BoardLine line;
  uint16_t comPort = 0x2F8;          // base address the port was opened for
  bool fake = false;                 // a test put a fake UART in place
  bool released = false;
  // Set whenever EnsurePortOpen found the port open: a start-up message that the port
  // could not be opened is out of date from then on.
  bool openedSince = false;
};

SerialPortState& Port();
void InitSerialPortState(SerialPortState& s);

// Tests: route all port traffic to a fake UART.
void UseFakePort(SerialPortState& s, platform::FakeUart& f);

// Makes sure the device of `comPort` is open (opens or reopens it). False when it
// cannot be opened: line.openError says why; the port then behaves like a missing UART
// (reads 0xFF, writes go nowhere), as the board software expects.
// Without `mayWait` (a loop looking for a lost device while its keys stay live) a
// network port whose connection is not made at once is left connecting in the
// background and taken up by the next call (platform::SerialReopenCom).
bool EnsurePortOpen(SerialPortState& s, uint16_t comPort, bool mayWait = true);
// Writes the port's notices (a network link that cannot carry a setting, a setting the
// server refused) as "* ..." lines into the current window. True when there was one.
bool ShowPortNotices(SerialPortState& s);

// A device that failed in use: its message once (then "").
std::string TakePortFailure(SerialPortState& s);
// True when the device failed in use and no byte reaches it any more.
bool PortFailed(const SerialPortState& s);
// Writes "* <message>" at the cursor, rings the bell and waits about 1.5 s, so that a
// failure inside a window that closes afterwards is seen.
void ShowPortProblem(const std::string& message);
void ClosePort(SerialPortState& s);
// Hands the device to another program (method 5's loader): closes it, which drops the
// lock, and keeps the line format and modem lines. Nothing happens to a fake or closed
// port. ReacquirePort opens the same port again and sets them as they were; when it
// cannot, line.openError says why, as after any failed open.
void ReleasePort(SerialPortState& s);
void ReacquirePort(SerialPortState& s);

// ProbePort: true when no UART answers at COM n (the device is absent or no serial
// device); `reason` tells why.
bool ProbePort(int comNumber, std::string& reason);

// The primitives of the download methods and the terminal.
void InitUart(SerialPortState& s);
void SendByte(SerialPortState& s, uint8_t b);
uint8_t ReceiveByte(SerialPortState& s);
// Waits for a reply; on timeout errorCode := compiler::kErrNoAnswer and b := 0.
void ReceiveReply(SerialPortState& s, uint8_t& b, int16_t& errorCode);
void SendZeroBurst(SerialPortState& s);
void PulseReset(SerialPortState& s);

void SetModemControl(SerialPortState& s, uint8_t value);
void SetLineControl(SerialPortState& s, uint8_t value);
bool DataReady(SerialPortState& s);

}  // namespace shell
