// The serial port at the level of its pins. Modes 1 and 3 take their clock from timer
// 1's overflows (halved unless SMOD) or timer 2's (RCLK, TCLK), mode 2 from the
// oscillator (1/64, 1/32 with SMOD); either clock runs at 16 times the bit rate. The
// transmitter starts at the rollover of its divide-by-16 after SBUF is written and
// drives TXD bit by bit: start, eight data bits LSB first (and TB8 in modes 2 and 3),
// stop; TI rises as the stop bit begins. The receiver looks at RXD at every tick of
// its clock for a 1-to-0 step, then takes each bit as the majority of the 7th, 8th and
// 9th tick; after the ninth bit it loads SBUF and RB8 and raises RI if RI was clear and
// SM2 allows it (mode 1: a stop bit of 1; modes 2 and 3: a ninth bit of 1). Mode 0
// shifts eight bits at one a machine cycle, data on RXD and the clock on TXD.
#include "chip/chip.h"
#include "chip/internal.h"

namespace chip::detail {

namespace {

int Mode(const Chip& c) { return c.sfr[kSCON - 0x80] >> 6; }

void DriveTxd(Chip& c, bool level, uint64_t cycle) {
  if (c.serial.txLevel == level) return;
  c.serial.txLevel = level;
  UpdateOutputs(c, 3, cycle);
}

void TxBitClock(Chip& c, uint64_t at) {
  SerialState& s = c.serial;
  const int dataBits = Mode(c) == 1 ? 8 : 9;
  if (s.txBusy) {
    ++s.txBit;
    if (s.txBit <= dataBits) {
      DriveTxd(c, (s.txData >> (s.txBit - 1)) & 1, at);
    } else if (s.txBit == dataBits + 1) {
      DriveTxd(c, true, at);
      Raise(c, kSrcSerial, S(c, kSCON), kTI, at);
    } else {
      s.txBusy = false;  // the stop bit is over
    }
  }
  if (!s.txBusy && s.txStartPending) {
    s.txStartPending = false;
    s.txBusy = true;
    s.txData = s.txNext;
    s.txBit = 0;
    DriveTxd(c, false, at);
  }
}

void RxSample(Chip& c, uint64_t at) {
  SerialState& s = c.serial;
  uint8_t& scon = S(c, kSCON);
  const bool level = PinLevels(c, 3) & kRXD;
  if (!(scon & kREN)) {
    s.rxBusy = false;
    s.rxLast = level;
    return;
  }
  if (!s.rxBusy) {
    if (s.rxLast && !level) {
      s.rxBusy = true;
      s.rxSample = 0;
      s.rxVotes = 0;
      s.rxShift = 0;
    }
    s.rxLast = level;
    return;
  }
  ++s.rxSample;
  const int phase = s.rxSample & 15;
  const int bit = s.rxSample >> 4;
  if (phase >= 7 && phase <= 9 && level) ++s.rxVotes;
  if (phase != 9) return;
  const bool v = s.rxVotes >= 2;
  s.rxVotes = 0;
  if (bit == 0) {
    if (v) {  // no start bit after all: look for the next 1-to-0 step
      s.rxBusy = false;
      s.rxLast = level;
    }
    return;
  }
  if (bit <= 8) {
    if (v) s.rxShift |= uint16_t(1u << (bit - 1));
    return;
  }
  // the ninth bit: the stop bit in mode 1, the ninth data bit in modes 2 and 3
  if (!(scon & kRI) && (!(scon & kSM2) || v)) {
    s.sbufIn = uint8_t(s.rxShift);
    scon = v ? uint8_t(scon | kRB8) : uint8_t(scon & ~kRB8);
    Raise(c, kSrcSerial, scon, kRI, at);
  }
  s.rxBusy = false;
  s.rxLast = level;
}

void BaudTick(Chip& c, uint64_t at, bool tx, bool rx) {
  if (tx) {
    SerialState& s = c.serial;
    s.txDivider = uint8_t((s.txDivider + 1) & 15);
    if (s.txDivider == 0) TxBitClock(c, at);
  }
  if (rx) RxSample(c, at);
}

void Mode0Cycle(Chip& c, uint64_t k) {
  SerialState& s = c.serial;
  uint8_t& scon = S(c, kSCON);
  if (!s.m0Busy) {
    if ((scon & kREN) && !(scon & kRI)) {  // REN with RI clear starts a reception
      s.m0Busy = true;
      s.m0Rx = true;
      s.m0Bit = 0;
      s.m0Data = 0;
      s.m0Next = k + 1;
    }
    return;
  }
  if (k < s.m0Next) return;
  // one shift: the clock low and high again on TXD, the data on RXD
  if (s.m0Rx) {
    if (PinLevels(c, 3) & kRXD) s.m0Data |= uint8_t(1u << s.m0Bit);
  } else {
    s.m0Level = uint8_t(0xFE | ((s.m0Data >> s.m0Bit) & 1));
  }
  s.txLevel = false;
  UpdateOutputs(c, 3, k);
  s.txLevel = true;
  UpdateOutputs(c, 3, k);
  s.m0Next = k + 1;
  if (++s.m0Bit < 8) return;
  s.m0Busy = false;
  if (s.m0Rx) {
    s.sbufIn = s.m0Data;
    Raise(c, kSrcSerial, scon, kRI, k);
  } else {
    s.m0Level = 0xFF;
    UpdateOutputs(c, 3, k);
    Raise(c, kSrcSerial, scon, kTI, k);
  }
}

}  // namespace

void SerialReset(Chip& c) {
  c.serial = SerialState();
  c.serial.rxLast = PinLevels(c, 3) & kRXD;
}

void SerialWriteSbuf(Chip& c, uint8_t value, uint64_t at) {
  SerialState& s = c.serial;
  const int mode = Mode(c);
  const uint8_t scon = S(c, kSCON);
  if (mode == 0) {
    s.m0Busy = true;
    s.m0Rx = false;
    s.m0Bit = 0;
    s.m0Data = value;
    s.m0Next = at + 1;
    return;
  }
  s.txNext = uint16_t(value | ((scon & kTB8) ? 0x100 : 0));
  s.txStartPending = true;
}

void SerialWriteScon(Chip& c, uint8_t old, uint64_t) {
  // Leaving mode 0 ends a shift in progress; the pins go back to the latch.
  if ((old >> 6) == 0 && Mode(c) != 0 && c.serial.m0Busy) {
    c.serial.m0Busy = false;
    c.serial.m0Level = 0xFF;
  }
}

void SerialTick(Chip& c, uint64_t start, int n) {
  const int mode = Mode(c);
  if (mode == 0) {
    const uint8_t scon = S(c, kSCON);
    if (!c.serial.m0Busy && !((scon & kREN) && !(scon & kRI))) return;
    for (int i = 0; i < n; ++i) Mode0Cycle(c, start + uint64_t(i));
    return;
  }
  if (mode != 2) return;
  const int perCycle = (S(c, kPCON) & kSMOD) ? 6 : 3;
  for (int i = 0; i < n * perCycle; ++i) BaudTick(c, start + uint64_t(i / perCycle), true, true);
}

void SerialTimer1Overflow(Chip& c, uint64_t at) {
  const int mode = Mode(c);
  if (mode != 1 && mode != 3) return;
  const uint8_t t2con = S(c, kT2CON);
  const bool tx = !(t2con & kTCLK), rx = !(t2con & kRCLK);
  if (!tx && !rx) return;
  if (!(S(c, kPCON) & kSMOD)) {
    c.serial.t1Half = !c.serial.t1Half;
    if (c.serial.t1Half) return;
  }
  BaudTick(c, at, tx, rx);
}

void SerialTimer2Overflow(Chip& c, uint64_t at) {
  const int mode = Mode(c);
  if (mode != 1 && mode != 3) return;
  const uint8_t t2con = S(c, kT2CON);
  BaudTick(c, at, t2con & kTCLK, t2con & kRCLK);
}

}  // namespace chip::detail
