// The board tools' serial link: one byte out, one byte in with a bounded wait, and the
// DTR and RTS lines, all through the UART registers of the link's port (COM2).
#pragma once
#include <cstdint>
#include <string>

#include "platform/serial/boardline.h"
#include "platform/serial/port.h"

namespace tools {

struct SerialLink {
  // The port (opened with platform::BoardLineOpenCom), why it could not be opened, and
  // the settings LinkInit puts on it.
  platform::BoardLine line;
  // How long LinkReceive waits for a byte (stands for the 10000 status polls).
  int64_t receiveTimeoutUs = platform::kLinkReceiveTimeoutUs;
  // The prompt and answer waits of the BASIC tools give up after this much silence.
  int64_t silenceLimitUs = 3000000;
  int64_t lastByteUs = 0;  // when the last byte came (or the current wait began)
  // The BASIC tools' last exchange: the command typed and, when the interpreter answered
  // it with an error, that line ("ERROR: BAD SYNTAX"), else empty.
  std::string command;
  std::string answerError;
};

// Fresh record with a closed port and the tools' line settings: divisor 12 (9600
// baud), 8N2, interrupts off, DTR/RTS/OUT2 off.
void SerialLinkInit(SerialLink& link);

// The environment variable that sets how long LinkReceive waits for a byte, in
// milliseconds (1 to 60000). The default suits a board on a local port; a slow link
// (a board on another machine, a simulated board on a busy computer) needs more, or a
// late echo is taken for a missing one and the answers after it are read out of step.
constexpr const char* kLinkWaitVariable = "VELKO_LINK_WAIT";
// Reads such a value: true with `us` set, or false with `error` saying what is wrong.
bool ParseLinkWait(const std::string& text, int64_t& us, std::string& error);

// The line's settings through the registers (platform::BoardLineApply: divisor 12, 8N2,
// interrupts off, DTR/RTS/OUT2 off), then three reads of the receive buffer to throw
// away stale bytes.
// The driver queues what the 8250 could not hold, so each of those reads takes every
// byte waiting at that moment.
void LinkInit(SerialLink& link);
// Waits until the transmitter takes a byte, then sends b.
void LinkSend(SerialLink& link, uint8_t b);
// The next received byte, or 0 when none came within receiveTimeoutUs.
uint8_t LinkReceive(SerialLink& link);
// As LinkReceive, but tells a time-out (false, b = 0) from a received byte.
bool LinkReceiveTimed(SerialLink& link, uint8_t& b);
// Reads the modem control register, sets or clears DTR (bit 0) / RTS (bit 1), writes
// it back.
void LinkSetDtr(SerialLink& link, bool on);
void LinkSetRts(SerialLink& link, bool on);

// One read of the receive buffer: throws away every byte waiting now.
void LinkDiscardWaiting(SerialLink& link);

// Silence bookkeeping for the waits that have no end of their own.
void LinkStartSilence(SerialLink& link);
bool LinkSilentTooLong(const SerialLink& link);

// The device failed while in use (unplugged adapter ...).
bool LinkFailed(const SerialLink& link);

}  // namespace tools
