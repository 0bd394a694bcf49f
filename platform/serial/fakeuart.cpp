// The fake back end of the serial layer: FakeUart, an in-memory UART with a scripted
// board on its far side and a time line of everything the PC did.
#include <cstdio>

#include "platform/clock.h"
#include "platform/serial/port.h"
#include "platform/serial/backend.h"

namespace platform {
namespace {

// Moves time to t: instantly on the virtual clock (not counted as a sleep of the
// caller), by sleeping on the real one.
void AdvanceTo(int64_t t) {
  if (ClockIsVirtual())
    VirtualAdvanceToUs(t);
  else
    SleepUntilUs(t);
}

}  // namespace

// ---- the board's side ------------------------------------------------------------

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

// ---- the PC's side -----------------------------------------------------------------

void SerialOpenFake(SerialPort& p, FakeUart& f, const std::string& name) {
  SerialInit(p);
  p.name = name;
  p.device = "fake";
  if (!f.present) return;  // stays closed, as a missing device
  p.fake = &f;
  serialdetail::FakeRecord(f, FakeEvent::kOpen);
}

namespace serialdetail {

void FakeRecord(FakeUart& f, FakeEvent::Kind kind, uint8_t byte, const std::string& text) {
  FakeEvent e;
  e.timeUs = NowUs();
  e.kind = kind;
  e.byte = byte;
  e.dtr = f.dtr;
  e.rts = f.rts;
  e.text = text;
  f.timeline.push_back(e);
}

void FakeDeliver(SerialPort& p) {
  FakeUart& f = *p.fake;
  int64_t now = NowUs();
  while (!f.toPc.empty() && f.toPc.front().atUs <= now) {
    p.rx.push_back(char(f.toPc.front().byte));
    f.toPc.pop_front();
  }
}

bool FakeVanished(SerialPort& p) {
  if (p.fake->vanishOnNextIo) {
    p.fake->vanishOnNextIo = false;
    SetFailed(p, "the device vanished (input/output error; adapter unplugged?)");
  }
  return p.failed;
}

void FakeTransmit(SerialPort& p, uint8_t b) {
  if (FakeVanished(p)) return;
  FakeUart& f = *p.fake;
  FakeRecord(f, FakeEvent::kPcByte, b);
  if (f.pcByteTimeUs > 0) AdvanceTo(NowUs() + f.pcByteTimeUs);
  if (f.onPcByte) f.onPcByte(f, b);
}

void FakeApplyFormat(SerialPort& p, const SerialSettings& s) {
  p.fake->settings = s;
  FakeRecord(*p.fake, FakeEvent::kSettings, 0, SettingsText(s));
}

void FakeApplyModemLines(SerialPort& p, bool dtr, bool rts) {
  FakeUart& f = *p.fake;
  f.dtr = dtr;
  f.rts = rts;
  FakeRecord(f, FakeEvent::kModem);
  if (f.onModemLines) f.onModemLines(f, dtr, rts);
}

SerialWake FakeWait(SerialPort& p, int extraFd, int64_t timeoutUs) {
  int64_t start = NowUs();
  int64_t deadline = timeoutUs < 0 ? INT64_MAX : start + timeoutUs;
  FakeUart& f = *p.fake;
  if (!f.toPc.empty() && f.toPc.front().atUs <= deadline) {
    AdvanceTo(f.toPc.front().atUs);
    FakeDeliver(p);
    return SerialWake::kData;
  }
  if (timeoutUs < 0) return extraFd >= 0 ? SerialWake::kExtra : SerialWake::kTimeout;
  AdvanceTo(deadline);
  return ExtraFdReady(extraFd) ? SerialWake::kExtra : SerialWake::kTimeout;
}

void FakeFlushInput(SerialPort& p) {
  FakeDeliver(p);
  p.rx.clear();
}

}  // namespace serialdetail
}  // namespace platform
