// Timers 0, 1 and 2 in each mode: the cycle of the overflow, what the registers hold
// after it, and the counter inputs. The program is all NOPs (one cycle each), so the
// chip's cycle count is the timer's time; the registers are set before it runs.
#include <gtest/gtest.h>

#include <memory>

#include "chip/chip.h"

namespace {

using namespace chip;

std::unique_ptr<Chip> NewChip() {
  auto c = std::make_unique<Chip>();
  PowerOn(*c);  // code memory is all 00h: NOP
  return c;
}

// Steps until `flag` rises in the SFR `address`; the cycle count then, or -1.
int64_t CyclesUntil(Chip& c, uint8_t address, uint8_t flag, uint64_t limit = 200000) {
  while (c.cycles < limit) {
    Step(c);
    if (SfrRef(c, address) & flag) return int64_t(c.cycles);
  }
  return -1;
}

struct TimerCase {
  const char* what;
  uint8_t tmod, th, tl;
  int64_t overflowAfter;   // cycles until TF0 rises
  uint8_t thAfter, tlAfter;
};

TEST(Timer0, EachModeOverflowsAtItsCountAndLeavesItsRegisters) {
  const TimerCase cases[] = {
      {"mode 0, 13 bits from 1FF0h", 0x00, 0xFF, 0x10, 16, 0x00, 0x00},
      {"mode 0 keeps TL's upper bits", 0x00, 0xFF, 0xFF, 1, 0x00, 0xE0},
      {"mode 1, 16 bits from FFF0h", 0x01, 0xFF, 0xF0, 16, 0x00, 0x00},
      {"mode 1, the whole range", 0x01, 0x00, 0x00, 65536, 0x00, 0x00},
      {"mode 2 reloads TL from TH", 0x02, 0xFD, 0xFD, 3, 0xFD, 0xFD},
      {"mode 2 from a TL above TH", 0x02, 0x80, 0xFE, 2, 0x80, 0x80},
      {"mode 3, TL0 alone", 0x03, 0x00, 0xF8, 8, 0x08, 0x00},
  };
  for (const TimerCase& t : cases) {
    SCOPED_TRACE(t.what);
    auto c = NewChip();
    WriteDirect(*c, kTMOD, t.tmod);
    WriteDirect(*c, kTH0, t.th);
    WriteDirect(*c, kTL0, t.tl);
    c->timerWritten = 0;
    // In mode 3 TH0 runs on TR1; let it run so that it shows in the registers.
    WriteDirect(*c, kTCON, t.tmod == 0x03 ? kTR0 | kTR1 : kTR0);
    EXPECT_EQ(CyclesUntil(*c, kTCON, kTF0, 70000), t.overflowAfter);
    EXPECT_EQ(SfrRef(*c, kTH0), t.thAfter);
    EXPECT_EQ(SfrRef(*c, kTL0), t.tlAfter);
  }
}

TEST(Timer0, Mode3LendsTh0AndTf1ToTimer1) {
  auto c = NewChip();
  WriteDirect(*c, kTMOD, 0x23);  // timer 0 split, timer 1 in mode 2
  WriteDirect(*c, kTH0, 0xF0);
  WriteDirect(*c, kTH1, 0xFE);
  WriteDirect(*c, kTL1, 0xFE);
  c->timerWritten = 0;
  WriteDirect(*c, kTCON, kTR1);  // TR1 now runs TH0; timer 1 runs without it
  EXPECT_EQ(CyclesUntil(*c, kTCON, kTF1), 16);
  // timer 1 went on counting all along, without a flag of its own
  EXPECT_EQ(SfrRef(*c, kTL1), 0xFE);
  EXPECT_EQ(SfrRef(*c, kTCON) & kTF0, 0);
}

TEST(Timer0, GateLetsInt0HighRunIt) {
  auto c = NewChip();
  WriteDirect(*c, kTMOD, 0x09);  // gate, mode 1
  WriteDirect(*c, kTCON, kTR0);
  SetPin(*c, 3, kINT0, false);
  for (int i = 0; i < 10; ++i) Step(*c);
  EXPECT_EQ(SfrRef(*c, kTL0), 0) << "INT0 low holds a gated timer";
  SetPin(*c, 3, kINT0, true);
  for (int i = 0; i < 10; ++i) Step(*c);
  EXPECT_EQ(SfrRef(*c, kTL0), 10);
}

TEST(Timer1, CountsFallingEdgesOfT1) {
  auto c = NewChip();
  WriteDirect(*c, kTMOD, 0x50);  // timer 1: counter, mode 1
  WriteDirect(*c, kTCON, kTR1);
  for (int i = 0; i < 5; ++i) {
    SetPin(*c, 3, kT1, false);
    Step(*c);
    Step(*c);
    SetPin(*c, 3, kT1, true);
    Step(*c);
  }
  EXPECT_EQ(SfrRef(*c, kTL1), 5);
}

TEST(Timer, AWrittenTimerDoesNotCountDuringTheWritingInstruction) {
  auto c = NewChip();
  // MOV TL0,#0F0h (2 cycles) with timer 0 running in mode 1
  c->code[0] = 0x75;
  c->code[1] = kTL0;
  c->code[2] = 0xF0;
  WriteDirect(*c, kTMOD, 0x01);
  WriteDirect(*c, kTCON, kTR0);
  EXPECT_EQ(Step(*c), 2);
  EXPECT_EQ(SfrRef(*c, kTL0), 0xF0);
  Step(*c);
  EXPECT_EQ(SfrRef(*c, kTL0), 0xF1);
}

struct Timer2Case {
  const char* what;
  uint8_t t2con;
  uint8_t rcapH, rcapL, th, tl;
  int64_t overflowAfter;   // cycles until TF2 (-1: never within the limit)
  uint8_t thAfter, tlAfter;
};

TEST(Timer2, AutoReloadAndCaptureModes) {
  const Timer2Case cases[] = {
      {"auto-reload from RCAP2", kTR2, 0xFF, 0x00, 0xFF, 0xF0, 16, 0xFF, 0x00},
      {"capture mode wraps to 0", kTR2 | kCPRL2, 0x12, 0x34, 0xFF, 0xF0, 16, 0x00, 0x00},
      {"baud mode raises no TF2", kTR2 | kTCLK, 0xFF, 0xDC, 0xFF, 0xDC, -1, 0xFF, 0xDC},
  };
  for (const Timer2Case& t : cases) {
    SCOPED_TRACE(t.what);
    auto c = NewChip();
    WriteDirect(*c, kRCAP2H, t.rcapH);
    WriteDirect(*c, kRCAP2L, t.rcapL);
    WriteDirect(*c, kTH2, t.th);
    WriteDirect(*c, kTL2, t.tl);
    c->timerWritten = 0;
    WriteDirect(*c, kT2CON, t.t2con);
    EXPECT_EQ(CyclesUntil(*c, kT2CON, kTF2, 3000), t.overflowAfter);
    if (t.overflowAfter >= 0) {
      EXPECT_EQ(SfrRef(*c, kTH2), t.thAfter);
      EXPECT_EQ(SfrRef(*c, kTL2), t.tlAfter);
    }
  }
}

// A write to RCAP2 lands after the count of its instruction's last cycle: an overflow
// within that instruction reloads the value from before. (The differential run
// against s51 found the core reloading the new one.)
TEST(Timer2, AReloadInTheInstructionThatWritesRcap2TakesTheOldValue) {
  auto c = NewChip();
  c->code[0] = 0x75;  // MOV RCAP2L,#34h (2 cycles)
  c->code[1] = kRCAP2L;
  c->code[2] = 0x34;
  WriteDirect(*c, kRCAP2H, 0x12);
  WriteDirect(*c, kRCAP2L, 0x00);
  WriteDirect(*c, kTH2, 0xFF);
  WriteDirect(*c, kTL2, 0xFF);
  c->timerWritten = 0;
  WriteDirect(*c, kT2CON, kTR2);
  EXPECT_EQ(Step(*c), 2);
  EXPECT_EQ(SfrRef(*c, kTH2), 0x12);
  EXPECT_EQ(SfrRef(*c, kTL2), 0x01) << "reloaded 1200h in the first cycle, counted once more";
  EXPECT_EQ(SfrRef(*c, kRCAP2L), 0x34);
}

TEST(Timer2, BaudModeCountsSixTimesAMachineCycle) {
  auto c = NewChip();
  WriteDirect(*c, kRCAP2H, 0xFF);
  WriteDirect(*c, kRCAP2L, 0xDC);  // 36 state times: 9600 baud at 11.0592 MHz
  WriteDirect(*c, kTH2, 0xFF);
  WriteDirect(*c, kTL2, 0xDC);
  c->timerWritten = 0;
  WriteDirect(*c, kT2CON, kTR2 | kTCLK | kRCLK);
  Step(*c);
  EXPECT_EQ(SfrRef(*c, kTL2), 0xDC + 6);
  for (int i = 0; i < 5; ++i) Step(*c);
  EXPECT_EQ(SfrRef(*c, kTL2), 0xDC) << "36 counts: reloaded after six cycles";
}

TEST(Timer2, T2exCapturesOrReloadsWithExen2) {
  for (bool capture : {true, false}) {
    SCOPED_TRACE(capture ? "capture" : "reload");
    auto c = NewChip();
    WriteDirect(*c, kRCAP2H, 0x40);
    WriteDirect(*c, kRCAP2L, 0x00);
    c->timerWritten = 0;
    WriteDirect(*c, kT2CON, uint8_t(kTR2 | kEXEN2 | (capture ? kCPRL2 : 0)));
    for (int i = 0; i < 100; ++i) Step(*c);
    SetPin(*c, 1, kT2EX, false);
    Step(*c);
    EXPECT_TRUE(SfrRef(*c, kT2CON) & kEXF2);
    if (capture) {
      EXPECT_EQ(SfrRef(*c, kRCAP2H), 0x00);
      EXPECT_EQ(SfrRef(*c, kRCAP2L), 100);
    } else {
      EXPECT_EQ(SfrRef(*c, kTH2), 0x40);
      EXPECT_LE(SfrRef(*c, kTL2), 1);
    }
  }
}

}  // namespace
