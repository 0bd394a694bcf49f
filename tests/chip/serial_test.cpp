// The serial port at its pins: when each bit leaves on TXD, what the receiver makes
// of levels put on RXD, the ninth bit, SM2, the baud clocks of timers 1 and 2 and of
// modes 0 and 2.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/asm8051.h"
#include "chip/chip.h"

namespace {

using namespace chip;

struct Edge {
  uint64_t cycle;
  bool level;
};

// Runs until `cycles` and returns the changes of one pin of port 3.
std::vector<Edge> RunAndWatch(Chip& c, uint64_t cycles, uint8_t pin) {
  std::vector<Edge> edges;
  bool last = PinLevels(c, 3) & pin;
  while (c.cycles < cycles) {
    Run(c, cycles);
    PinEvent e;
    while (TakePinEvent(c, e)) {
      if (e.port != 3) continue;
      bool level = e.pins & pin;
      if (level != last) edges.push_back({e.cycle, level});
      last = level;
    }
  }
  return edges;
}

// 9600 baud from timer 1 at 11.0592 MHz: mode 2, TH1 = FDh, SMOD 0. A bit is 96 cycles.
void Timer1At9600(Chip& c) {
  WriteDirect(c, kTMOD, 0x20);
  WriteDirect(c, kTH1, 0xFD);
  WriteDirect(c, kTL1, 0xFD);
  WriteDirect(c, kTCON, kTR1);
  c.timerWritten = 0;
}

// The levels of one frame on the line: start, data LSB first, the ninth bit if any,
// stop.
std::vector<bool> Frame(uint8_t byte, int ninth, bool stop = true) {
  std::vector<bool> bits{false};
  for (int i = 0; i < 8; ++i) bits.push_back((byte >> i) & 1);
  if (ninth >= 0) bits.push_back(ninth);
  bits.push_back(stop);
  return bits;
}

// Puts `bits` on RXD, each `cyclesPerBit` long, starting now; then idles high.
void SendToRxd(Chip& c, const std::vector<bool>& bits, uint64_t cyclesPerBit) {
  const uint64_t start = c.cycles;
  for (size_t i = 0; i < bits.size(); ++i) {
    Run(c, start + i * cyclesPerBit);
    SetPin(c, 3, kRXD, bits[i]);
  }
  Run(c, start + bits.size() * cyclesPerBit);
  SetPin(c, 3, kRXD, true);
  PinEvent e;
  while (TakePinEvent(c, e)) {
  }
}

TEST(SerialMode1, EachBitLasts96CyclesAndTiRisesWithTheStopBit) {
  auto c = std::make_unique<Chip>();
  PowerOn(*c);
  Timer1At9600(*c);
  WriteDirect(*c, kSCON, 0x40);  // mode 1
  for (int i = 0; i < 500; ++i) Step(*c);  // let the dividers run to some phase
  const uint64_t written = c->cycles;
  WriteDirect(*c, kSBUF, 0x55);
  std::vector<Edge> edges = RunAndWatch(*c, written + 2000, kTXD);
  // 0x55: start 0, then 1 0 1 0 1 0 1 0, stop 1: ten level changes, 96 cycles apart
  ASSERT_EQ(edges.size(), 10u);
  EXPECT_FALSE(edges[0].level);
  EXPECT_LE(edges[0].cycle - written, 96u) << "starts at the next divide-by-16 rollover";
  for (size_t i = 1; i < edges.size(); ++i) {
    EXPECT_EQ(edges[i].cycle - edges[i - 1].cycle, 96u) << "edge " << i;
    EXPECT_EQ(edges[i].level, i % 2 == 1);
  }
  EXPECT_TRUE(SfrRef(*c, kSCON) & kTI);
}

TEST(SerialMode1, BackToBackBytesTakeTenBitTimesEach) {
  std::string error;
  auto program = chiptest::Assemble(R"(
        .org 0
        mov tmod,#0x20
        mov th1,#0xfd
        mov tl1,#0xfd
        setb tr1
        mov scon,#0x50
        mov r7,#0
        mov r6,#8        ; 2 048 bytes in all
        mov sbuf,r7
next:   jnb ti,next
        clr ti
        inc r7
        mov sbuf,r7
        cjne r7,#0,next
        djnz r6,next
        sjmp .
)", error);
  ASSERT_FALSE(program.empty()) << error;
  auto c = std::make_unique<Chip>();
  chiptest::Load(*c, program);
  std::vector<Edge> edges = RunAndWatch(*c, 2100000, kTXD);
  std::vector<uint64_t> starts;  // each start bit: the first fall after the last frame
  uint64_t frameEnd = 0;
  for (const Edge& e : edges) {
    if (e.level || e.cycle < frameEnd) continue;
    starts.push_back(e.cycle);
    frameEnd = e.cycle + 9 * 96 + 48;  // into the stop bit
  }
  ASSERT_GE(starts.size(), 2000u);
  for (size_t i = 1; i < 2000; ++i) ASSERT_EQ(starts[i] - starts[i - 1], 960u) << "byte " << i;
}

TEST(SerialMode1, ReceivesAByteAndItsStopBitIntoRb8) {
  struct Case {
    const char* what;
    uint8_t scon;
    bool stop;
    bool expectRi;
  } cases[] = {
      {"stop bit 1", 0x50, true, true},
      {"stop bit 0, SM2 clear: taken", 0x50, false, true},
      {"stop bit 0, SM2 set: dropped", 0x70, false, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    auto c = std::make_unique<Chip>();
    PowerOn(*c);
    Timer1At9600(*c);
    WriteDirect(*c, kSCON, t.scon);
    for (int i = 0; i < 333; ++i) Step(*c);
    SendToRxd(*c, Frame(0xA7, -1, t.stop), 96);
    EXPECT_EQ(bool(SfrRef(*c, kSCON) & kRI), t.expectRi);
    if (t.expectRi) {
      EXPECT_EQ(ReadDirect(*c, kSBUF), 0xA7);
      EXPECT_EQ(bool(SfrRef(*c, kSCON) & kRB8), t.stop);
    }
  }
}

TEST(SerialMode1, TakesBytesWithinAFewPercentOfItsRateOnly) {
  // 9600 at the chip: a PC 3 % off still reads right; at twice the rate nothing fits.
  struct Case {
    uint64_t cyclesPerBit;
    bool right;
  } cases[] = {{96, true}, {93, true}, {99, true}, {48, false}, {192, false}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.cyclesPerBit);
    auto c = std::make_unique<Chip>();
    PowerOn(*c);
    Timer1At9600(*c);
    WriteDirect(*c, kSCON, 0x50);
    SendToRxd(*c, Frame(0x3C, -1), t.cyclesPerBit);
    for (int i = 0; i < 2000; ++i) Step(*c);
    bool got = (SfrRef(*c, kSCON) & kRI) && ReadDirect(*c, kSBUF) == 0x3C;
    EXPECT_EQ(got, t.right);
  }
}

TEST(SerialMode1, Timer2GivesTheBaudRateWithRclkAndTclk) {
  auto c = std::make_unique<Chip>();
  PowerOn(*c);
  WriteDirect(*c, kRCAP2H, 0xFF);
  WriteDirect(*c, kRCAP2L, 0xDC);
  WriteDirect(*c, kTH2, 0xFF);
  WriteDirect(*c, kTL2, 0xDC);
  WriteDirect(*c, kT2CON, kRCLK | kTCLK | kTR2);
  WriteDirect(*c, kSCON, 0x50);
  SendToRxd(*c, Frame(0x81, -1), 96);
  EXPECT_TRUE(SfrRef(*c, kSCON) & kRI);
  EXPECT_EQ(ReadDirect(*c, kSBUF), 0x81);
  const uint64_t written = c->cycles;
  WriteDirect(*c, kSBUF, 0x00);
  std::vector<Edge> edges = RunAndWatch(*c, written + 1200, kTXD);
  ASSERT_EQ(edges.size(), 2u);  // start bit and eight zeros, then the stop bit
  EXPECT_EQ(edges[1].cycle - edges[0].cycle, 9u * 96u);
}

TEST(SerialMode3, TheNinthBitGoesOutFromTb8AndComesInToRb8) {
  for (int ninth : {0, 1}) {
    SCOPED_TRACE(ninth);
    auto c = std::make_unique<Chip>();
    PowerOn(*c);
    Timer1At9600(*c);
    // SM2 set: only a ninth bit of 1 raises RI (the multiprocessor address byte)
    WriteDirect(*c, kSCON, uint8_t(0xF0 | (ninth ? kTB8 : 0)));
    SendToRxd(*c, Frame(0x42, ninth), 96);
    EXPECT_EQ(bool(SfrRef(*c, kSCON) & kRI), ninth == 1);
    const uint64_t written = c->cycles;
    WriteDirect(*c, kSBUF, 0xFF);
    std::vector<Edge> edges = RunAndWatch(*c, written + 1300, kTXD);
    // start bit low, then eight ones; with TB8 0 one more low bit before the stop
    ASSERT_EQ(edges.size(), ninth ? 2u : 4u);
    if (!ninth) {
      EXPECT_EQ(edges[2].cycle - edges[1].cycle, 8u * 96u);
    }
  }
}

TEST(SerialMode2, RunsAt1Of64OfTheOscillatorOr1Of32WithSmod) {
  for (bool smod : {false, true}) {
    SCOPED_TRACE(smod);
    auto c = std::make_unique<Chip>();
    PowerOn(*c);
    WriteDirect(*c, kSCON, 0x80);
    if (smod) WriteDirect(*c, kPCON, kSMOD);
    const uint64_t written = c->cycles;
    WriteDirect(*c, kSBUF, 0x00);
    c->serial.txNext = 0;  // TB8 0: start, nine zeros, stop
    std::vector<Edge> edges = RunAndWatch(*c, written + 200, kTXD);
    ASSERT_EQ(edges.size(), 2u);
    // ten bit times of 64 (32) oscillator periods: 53.3 (26.7) machine cycles
    const double expected = smod ? 320.0 / 12 : 640.0 / 12;
    EXPECT_NEAR(double(edges[1].cycle - edges[0].cycle), expected, 1.0);
  }
}

TEST(SerialMode0, ShiftsEightBitsOutAtOneAMachineCycle) {
  auto c = std::make_unique<Chip>();
  PowerOn(*c);
  WriteDirect(*c, kSCON, 0x00);
  WriteDirect(*c, kSBUF, 0x96);  // 1001 0110, LSB first on RXD
  std::vector<Edge> data = RunAndWatch(*c, 20, kRXD);
  std::vector<bool> levels;
  uint64_t first = data.empty() ? 0 : data.front().cycle;
  bool level = true;
  size_t next = 0;
  for (uint64_t k = first; k < first + 8; ++k) {
    while (next < data.size() && data[next].cycle <= k) level = data[next++].level;
    levels.push_back(level);
  }
  EXPECT_EQ(levels, (std::vector<bool>{false, true, true, false, true, false, false, true}));
  EXPECT_TRUE(SfrRef(*c, kSCON) & kTI);
  EXPECT_TRUE(PinLevels(*c, 3) & kRXD) << "RXD released after the byte";
}

TEST(SerialMode0, RenWithRiClearShiftsEightBitsIn) {
  auto c = std::make_unique<Chip>();
  PowerOn(*c);
  SetPin(*c, 3, kRXD, false);
  WriteDirect(*c, kSCON, kREN);
  for (int i = 0; i < 12; ++i) Step(*c);
  EXPECT_TRUE(SfrRef(*c, kSCON) & kRI);
  EXPECT_EQ(ReadDirect(*c, kSBUF), 0x00);
}

}  // namespace
