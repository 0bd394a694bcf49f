#include "tools/seriallink.h"

#include "platform/clock.h"

namespace tools {

using namespace platform;

void SerialLinkInit(SerialLink& link) {
  link = SerialLink();
  BoardLineInit(link.line);
  link.line.settings = {12, 0x07, 0, 0};
}

bool ParseLinkWait(const std::string& text, int64_t& us, std::string& error) {
  int64_t ms = 0;
  bool digits = !text.empty() && text.size() <= 5;
  for (char c : text) {
    if (c < '0' || c > '9') digits = false;
    if (digits) ms = ms * 10 + (c - '0');
  }
  if (!digits || ms < 1 || ms > 60000) {
    error = std::string(kLinkWaitVariable) + "=" + text +
            ": not a number of milliseconds from 1 to 60000";
    return false;
  }
  us = ms * 1000;
  return true;
}

void LinkInit(SerialLink& link) {
  BoardLineApply(link.line);
  for (int i = 0; i < 3; ++i) LinkDiscardWaiting(link);
  link.lastByteUs = NowUs();
}

void LinkSend(SerialLink& link, uint8_t b) {
  // The transmit holding register of the model is free whenever the driver took the
  // previous byte (UartOut blocks until it did), so this loop passes at once.
  while (!(UartIn(link.line.port, kUartLineStatus) & kLsrThrEmpty)) {
  }
  UartOut(link.line.port, kUartData, b);
}

bool LinkReceiveTimed(SerialLink& link, uint8_t& b) {
  SerialPort& p = link.line.port;
  if ((UartIn(p, kUartLineStatus) & kLsrDataReady) || UartWaitData(p, link.receiveTimeoutUs)) {
    b = UartIn(p, kUartData);
    link.lastByteUs = NowUs();
    return true;
  }
  b = 0;
  return false;
}

uint8_t LinkReceive(SerialLink& link) {
  uint8_t b = 0;
  LinkReceiveTimed(link, b);
  return b;
}

static void SetModemBit(SerialLink& link, uint8_t bit, bool on) {
  uint8_t mcr = UartIn(link.line.port, kUartModemControl);
  mcr = on ? uint8_t(mcr | bit) : uint8_t(mcr & ~bit);
  UartOut(link.line.port, kUartModemControl, mcr);
}

void LinkSetDtr(SerialLink& link, bool on) { SetModemBit(link, kMcrDtr, on); }
void LinkSetRts(SerialLink& link, bool on) { SetModemBit(link, kMcrRts, on); }

void LinkDiscardWaiting(SerialLink& link) {
  std::string waiting;
  SerialReadAvailable(link.line.port, waiting);
}

void LinkStartSilence(SerialLink& link) { link.lastByteUs = NowUs(); }

bool LinkSilentTooLong(const SerialLink& link) {
  return LinkFailed(link) || NowUs() - link.lastByteUs >= link.silenceLimitUs;
}

bool LinkFailed(const SerialLink& link) { return SerialPortFailed(link.line.port); }

}  // namespace tools
