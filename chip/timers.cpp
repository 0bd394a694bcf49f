// Timers 0, 1 and 2, advanced by the machine cycles of each instruction. A timer
// counts machine cycles (or falling edges of its count pin); an overflow at machine
// cycle k raises its flag at k, so the interrupt can be called after an instruction
// whose last cycle comes after k.
#include "chip/chip.h"
#include "chip/internal.h"

namespace chip::detail {

namespace {

enum : uint8_t { kWroteT0 = 1, kWroteT1 = 2, kWroteT2 = 4 };

void Overflow0(Chip& c, uint64_t cycle) { Raise(c, kSrcTimer0, S(c, kTCON), kTF0, cycle); }
void Overflow1Flag(Chip& c, uint64_t cycle) { Raise(c, kSrcTimer1, S(c, kTCON), kTF1, cycle); }

// Advances timer 0 or 1 (registers tl, th) in mode 0, 1 or 2 by `count` counts, the
// first at cycle `start`, one per cycle (a counter's edges all come at `start`).
// Calls `over` for each overflow.
template <typename Over>
void CountTimer(uint8_t& tl, uint8_t& th, int mode, int count, uint64_t start, bool perCycle,
                Over over) {
  for (int i = 0; i < count; ++i) {
    const uint64_t at = perCycle ? start + uint64_t(i) : start;
    switch (mode) {
      case 0: {  // 13 bits: TL's low five under TH
        uint8_t low = uint8_t((tl + 1) & 0x1F);
        tl = uint8_t((tl & 0xE0) | low);
        if (low == 0) {
          if (++th == 0) over(at);
        }
        break;
      }
      case 1:
        if (++tl == 0) {
          if (++th == 0) over(at);
        }
        break;
      case 2:
        if (++tl == 0) {
          tl = th;
          over(at);
        }
        break;
      default:
        break;
    }
  }
}

bool GateOpen(const Chip& c, uint8_t tmod, uint8_t gateBit, uint8_t intPin) {
  if (!(tmod & gateBit)) return true;
  // the pin as the instruction began: its own write to P3 lands after its last cycle
  return ((c.wrotePins & 8) ? c.pinsBefore3 : PinLevels(c, 3)) & intPin;
}

void Timer2Tick(Chip& c, uint64_t start, int n) {
  uint8_t& t2con = S(c, kT2CON);
  const uint8_t control = c.controlBefore[2];
  if (!(control & kTR2)) return;
  const bool baud = control & (kRCLK | kTCLK);
  const bool counter = control & kCT2;
  // In baud-rate mode timer 2 counts state times: six a machine cycle.
  const int perCycle = baud && !counter ? 6 : 1;
  const int count = counter ? c.t2Edges : n * perCycle;
  uint8_t& tl = S(c, kTL2);
  uint8_t& th = S(c, kTH2);
  for (int i = 0; i < count; ++i) {
    const uint64_t at = counter ? start : start + uint64_t(i / perCycle);
    if (++tl != 0) continue;
    if (++th != 0) continue;
    // A reload in the cycle an instruction writes RCAP2 takes the value before the
    // write, which lands after that cycle's count.
    if (baud) {
      tl = c.controlBefore[3];
      th = c.controlBefore[4];
      SerialTimer2Overflow(c, at);
    } else {
      if (!(control & kCPRL2)) {
        tl = c.controlBefore[3];
        th = c.controlBefore[4];
      }
      Raise(c, kSrcTimer2, t2con, kTF2, at);
    }
  }
}

}  // namespace

void TimerWritten(Chip& c, uint8_t address) {
  switch (address) {
    case kTL0: case kTH0: c.timerWritten |= kWroteT0; break;
    case kTL1: case kTH1: c.timerWritten |= kWroteT1; break;
    case kTL2: case kTH2: c.timerWritten |= kWroteT2; break;
    default: break;
  }
}

void TimersTick(Chip& c, uint64_t start, int n) {
  // The run bits and modes as they were while the instruction ran: its own write
  // lands after the count of its last cycle.
  const uint8_t tmod = c.controlBefore[0];
  const uint8_t tcon = c.controlBefore[1];
  const uint8_t written = c.timerWritten;
  c.timerWritten = 0;
  const int mode0 = tmod & 3;
  const int mode1 = (tmod >> 4) & 3;

  // timer 0 (and, in its mode 3, TH0 on timer 1's run bit)
  if (!(written & kWroteT0)) {
    const bool run0 = (tcon & kTR0) && GateOpen(c, tmod, 0x08, kINT0);
    const bool counter0 = tmod & 0x04;
    const int count0 = counter0 ? c.t0Edges : n;
    if (mode0 == 3) {
      uint8_t& tl = S(c, kTL0);
      if (run0) {
        for (int i = 0; i < count0; ++i)
          if (++tl == 0) Overflow0(c, counter0 ? start : start + uint64_t(i));
      }
      if (tcon & kTR1) {
        uint8_t& th = S(c, kTH0);
        for (int i = 0; i < n; ++i)
          if (++th == 0) Overflow1Flag(c, start + uint64_t(i));
      }
    } else if (run0) {
      CountTimer(S(c, kTL0), S(c, kTH0), mode0, count0, start, !counter0,
                 [&c](uint64_t at) { Overflow0(c, at); });
    }
  }

  // timer 1: stopped in its own mode 3; while timer 0 is in mode 3 it runs without
  // TR1 and raises no flag (the serial port may still use it)
  if (!(written & kWroteT1) && mode1 != 3) {
    const bool t0Split = mode0 == 3;
    const bool run1 = (t0Split || (tcon & kTR1)) && GateOpen(c, tmod, 0x80, kINT1);
    if (run1) {
      const bool counter1 = tmod & 0x40;
      const int count1 = counter1 ? c.t1Edges : n;
      CountTimer(S(c, kTL1), S(c, kTH1), mode1, count1, start, !counter1,
                 [&c, t0Split](uint64_t at) {
                   if (!t0Split) Overflow1Flag(c, at);
                   SerialTimer1Overflow(c, at);
                 });
    }
  }

  if (!(written & kWroteT2)) Timer2Tick(c, start, n);
  c.t0Edges = c.t1Edges = c.t2Edges = 0;
}

}  // namespace chip::detail
