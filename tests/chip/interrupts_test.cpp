// Interrupts: when the routine is called after its request, what blocks it (RETI,
// writes to IE and IP, a routine of the same or a higher level), the two levels and
// the polling order, and the idle and power-down modes.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/asm8051.h"
#include "chip/chip.h"

namespace {

using namespace chip;

std::unique_ptr<Chip> Program(const std::string& source) {
  std::string error;
  auto bytes = chiptest::Assemble(source, error);
  EXPECT_FALSE(bytes.empty()) << error;
  auto c = std::make_unique<Chip>();
  chiptest::Load(*c, bytes);
  return c;
}

// The cycle at which the PC first reaches `pc`, -1 if not within `limit`.
int64_t CycleAt(Chip& c, uint16_t pc, uint64_t limit = 10000) {
  return chiptest::RunTo(c, pc, limit) ? int64_t(c.cycles) : -1;
}

TEST(Interrupts, TimerOverflowReachesItsRoutineAfterTheChipsLatency) {
  // LJMP (2 cycles), MOV TL0 (2), MOV TCON (2): timer 0 counts from cycle 6, from
  // FFF0h, so it overflows in cycle 6 + 15 = 21. The routine is called once the poll
  // that sees the request is the last cycle of an instruction.
  struct Case {
    const char* what;
    const char* filler;  // what runs while the timer counts
    int64_t routineAt;
  } cases[] = {
      {"NOPs: poll in 22, the call in 23 and 24", "nop", 25},
      {"MULs: the request came in the last cycle of one, the next one ends first",
       "mul ab", 28},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    std::string fill;
    for (int i = 0; i < 16; ++i) fill += std::string("        ") + t.filler + "\n";
    auto c = Program(R"(
        .org 0
        ljmp start
        .org 0x0b
        sjmp .
        .org 0x40
start:  mov tl0,#0xf0
        mov tcon,#0x10
)" + fill);
    WriteDirect(*c, kTMOD, 0x01);
    WriteDirect(*c, kTH0, 0xFF);
    WriteDirect(*c, kIE, kEA | kET0);
    EXPECT_EQ(CycleAt(*c, 0x0B), t.routineAt);
    EXPECT_EQ(SfrRef(*c, kTCON) & kTF0, 0) << "the call clears TF0";
  }
}

TEST(Interrupts, RetiAndWritesToIeOrIpLetOneMoreInstructionRun) {
  // INT0 is low (level-triggered) all along; its routine returns at once. After each
  // RETI the main program gets exactly one instruction (INC R7) before the next call.
  std::string incs;
  for (int i = 0; i < 150; ++i) incs += "        inc r7\n";
  auto c = Program(R"(
        .org 0
        ljmp start
        .org 0x03
        inc r6
        reti
        .org 0x40
start:  mov ie,#0x81
main:
)" + incs);
  SetPin(*c, 3, kINT0, false);
  for (int i = 0; i < 200; ++i) Step(*c);
  uint8_t r6 = c->iram[6], r7 = c->iram[7];
  EXPECT_GT(r6, 10);
  // one INC after MOV IE (a write to IE), then one after each RETI
  EXPECT_TRUE(r7 == r6 || r7 == r6 + 1) << "r6 " << int(r6) << " r7 " << int(r7);
}

TEST(Interrupts, AHighLevelRequestInterruptsALowRoutineButNotTheOtherWay) {
  // Timer 0 (high) fires inside INT0's routine (low) and runs at once; INT1 (low)
  // waits for INT0's RETI.
  auto c = Program(R"(
        .org 0
        ljmp start
        .org 0x40
start:  mov ip,#0x02       ; timer 0 high
        mov tmod,#0x02
        mov th0,#0xf0
        mov tl0,#0xf0
        mov tcon,#0x05     ; edge-triggered INT0 and INT1
        mov ie,#0x87
main:   sjmp main
        .org 0x03          ; INT0: low level, long
        ljmp int0
        .org 0x0b
        ljmp t0
        .org 0x13
        ljmp int1
        .org 0x80
int0:   setb tr0           ; timer 0 starts inside INT0's routine
        inc r0
        mov @r0,#0x10
        mov r2,#40
w0:     djnz r2,w0
        reti
t0:     clr tr0               ; timer 0: high level
        inc r0
        mov @r0,#0x20
        reti
int1:   inc r0                ; INT1: low level
        mov @r0,#0x30
        reti
)");
  c->iram[0] = 0x40;  // R0: a log from 41h on
  for (int i = 0; i < 20; ++i) Step(*c);  // set-up done, timer running
  SetPin(*c, 3, kINT0, false);
  SetPin(*c, 3, kINT1, false);
  for (int i = 0; i < 400; ++i) Step(*c);
  EXPECT_EQ(c->iram[0x41], 0x10) << "INT0 first (polling order)";
  EXPECT_EQ(c->inService, 0) << "every routine returned";
  EXPECT_EQ(c->iram[0x42], 0x20) << "timer 0 inside INT0's routine";
  EXPECT_EQ(c->iram[0x43], 0x30) << "INT1 only after INT0's RETI";
}

TEST(Interrupts, ARequestGoneBeforeTheBlockEndsIsNotServed) {
  auto c = Program(R"(
        .org 0
        ljmp start
        .org 0x03
        inc r0
        reti
        .org 0x40
start:  mov ie,#0x81
        mov r0,#0
main:   inc r1
        sjmp main
)");
  for (int i = 0; i < 4; ++i) Step(*c);
  // INT0 low for less than a cycle's sampling: set and taken back between steps
  SetPin(*c, 3, kINT0, false);
  SetPin(*c, 3, kINT0, true);
  for (int i = 0; i < 50; ++i) Step(*c);
  EXPECT_EQ(c->iram[0], 0);
}

TEST(Interrupts, AProgramsOwnWriteToInt0IsSampledInTheCycleAfterIt) {
  // The write lands at the end of the writing instruction's last cycle; the pin's next
  // sample sets IE0, the poll in the cycle after sees it. LJMP takes cycles 0 and 1,
  // the write begins in cycle 2, NOPs follow.
  struct Case {
    const char* write;
    uint8_t tcon;
    int64_t routineAt;
  } cases[] = {
      {"clr p3.2", 0x00, 7},         // 1 cycle: sample 3, poll 4, the call 5-6
      {"clr p3.2", 0x01, 7},         // the same as a falling edge
      {"anl p3,#0xfb", 0x00, 8},     // 2 cycles: sample 4, poll 5, the call 6-7
      {"mov p3,#0xfb", 0x01, 8},
      {"mov p3,a", 0x00, 7},         // A = FBh
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(std::string(t.write) + (t.tcon ? ", edge" : ", level"));
    auto c = Program(std::string(R"(
        .org 0
        ljmp start
        .org 0x03
        sjmp .
        .org 0x40
start:  )") + t.write + "\n        nop\n        nop\n        nop\n        nop\n        nop\n");
    WriteDirect(*c, kACC, 0xFB);
    WriteDirect(*c, kTCON, t.tcon);
    WriteDirect(*c, kIE, kEA | kEX0);
    EXPECT_EQ(CycleAt(*c, 0x03, 100), t.routineAt);
  }
}

TEST(Interrupts, AProgramsOwnWriteReachesGateAndCounterInputsAfterItsLastCycle) {
  // gate: timer 0 runs while INT0 is high, also through the instruction that pulls
  // INT0 low (LJMP 2 cycles + the write's own)
  for (const char* write : {"clr p3.2", "anl p3,#0xfb"}) {
    SCOPED_TRACE(write);
    auto c = Program(std::string(".org 0\n        ljmp start\n        .org 0x40\nstart:  ") +
                     write + "\n        nop\n        nop\n");
    WriteDirect(*c, kTMOD, 0x09);
    WriteDirect(*c, kTCON, kTR0);
    Step(*c);
    const int n = Step(*c);
    EXPECT_EQ(SfrRef(*c, kTL0), 2 + n) << "counted through the writing instruction";
    Step(*c);
    Step(*c);
    EXPECT_EQ(SfrRef(*c, kTL0), 2 + n) << "held once INT0 is low";
  }
  // counter: a falling edge the program makes on T0 counts in the next instruction
  auto c = Program(".org 0\n        clr p3.4\n        nop\n        nop\n");
  WriteDirect(*c, kTMOD, 0x05);  // timer 0: counter, mode 1
  WriteDirect(*c, kTCON, kTR0);
  Step(*c);
  EXPECT_EQ(SfrRef(*c, kTL0), 0) << "not within the writing instruction";
  Step(*c);
  EXPECT_EQ(SfrRef(*c, kTL0), 1);
  Step(*c);
  EXPECT_EQ(SfrRef(*c, kTL0), 1) << "one edge, one count";
}

TEST(PowerModes, IdleWaitsForAnInterruptAndGoesOnAfterTheInstructionThatSetIt) {
  auto c = Program(R"(
        .org 0
        ljmp start
        .org 0x0b
        inc r6
        reti
        .org 0x40
start:  mov tmod,#0x01
        mov ie,#0x82
        setb tr0
        orl pcon,#1
        mov r5,#0x55
        sjmp .
)");
  for (int i = 0; i < 60000; ++i) Step(*c);
  EXPECT_EQ(c->iram[5], 0) << "idle: nothing after ORL PCON runs yet";
  EXPECT_TRUE(c->idle);
  EXPECT_EQ(SfrRef(*c, kTH0) > 0, true) << "timers run in idle";
  for (int i = 0; i < 10000; ++i) Step(*c);
  EXPECT_EQ(c->iram[6], 1);
  EXPECT_EQ(c->iram[5], 0x55);
  EXPECT_FALSE(c->idle);
}

TEST(PowerModes, PowerDownStopsEverythingUntilAReset) {
  auto c = Program(R"(
        .org 0
        ljmp start
        .org 0x0b
        inc r6
        reti
        .org 0x40
start:  mov a,r4
        jnz again
        mov r4,#1
        mov tmod,#0x01
        mov ie,#0x82
        setb tr0
        mov p1,#0x12
        orl pcon,#2
        mov r5,#0x55
again:  mov p1,#0x34
        sjmp .
)");
  for (int i = 0; i < 100000; ++i) Step(*c);
  EXPECT_TRUE(c->powerDown);
  EXPECT_EQ(c->iram[5], 0);
  EXPECT_EQ(c->iram[6], 0) << "no timer runs";
  EXPECT_EQ(PinLevels(*c, 1), 0x12) << "the ports keep their levels";
  SetReset(*c, true);
  Step(*c);
  Step(*c);
  SetReset(*c, false);
  EXPECT_FALSE(c->powerDown);
  for (int i = 0; i < 10; ++i) Step(*c);
  EXPECT_EQ(PinLevels(*c, 1), 0x34) << "after the reset the program ran from 0, RAM kept";
}

}  // namespace
