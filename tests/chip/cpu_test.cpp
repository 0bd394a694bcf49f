// The CPU's instructions where they are easy to get wrong: flags of the arithmetic,
// DA A, MUL and DIV, register banks switched by a bit write, the 8052's upper RAM
// behind @Ri and the stack, read-modify-write on ports, MOVC and MOVX with RAM the
// board shows as code too.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/asm8051.h"
#include "chip/chip.h"

namespace {

using namespace chip;

std::unique_ptr<Chip> RunSource(const std::string& source, uint64_t cycles = 200) {
  std::string error;
  auto bytes = chiptest::Assemble("        .org 0\n" + source + "\nhalt:   sjmp halt\n", error);
  EXPECT_FALSE(bytes.empty()) << error;
  auto c = std::make_unique<Chip>();
  chiptest::Load(*c, bytes);
  while (c->cycles < cycles) Step(*c);
  return c;
}

struct AluCase {
  const char* source;
  uint8_t a;
  uint8_t flags;  // CY AC OV as in PSW
};

TEST(Cpu, ArithmeticSetsCarryHalfCarryAndOverflow) {
  const AluCase cases[] = {
      {"mov a,#0x7f\n add a,#1", 0x80, kAC | kOV},
      {"mov a,#0xff\n add a,#1", 0x00, kCY | kAC},
      {"mov a,#0x80\n add a,#0x80", 0x00, kCY | kOV},
      {"setb c\n mov a,#0x0e\n addc a,#1", 0x10, kAC},
      {"clr c\n mov a,#0x00\n subb a,#1", 0xFF, kCY | kAC},
      {"clr c\n mov a,#0x80\n subb a,#1", 0x7F, kAC | kOV},
      {"setb c\n mov a,#0x10\n subb a,#0x0f", 0x00, kAC},
      // DA A after BCD additions
      {"mov a,#0x19\n add a,#0x28\n da a", 0x47, kAC},
      {"mov a,#0x99\n add a,#0x01\n da a", 0x00, kCY},
      {"mov a,#0x56\n add a,#0x67\n da a", 0x23, kCY | kOV},  // DA leaves OV
      {"mov a,#0x80\n add a,#0x80\n da a", 0x60, kCY | kOV},
      // MUL: OV when the product needs B; CY always cleared
      {"setb c\n mov a,#0x50\n mov b,#0xa0\n mul ab", 0x00, kOV},
      {"setb c\n mov a,#0x0f\n mov b,#0x11\n mul ab", 0xFF, 0},
      // DIV: OV on a division by zero, CY cleared
      {"setb c\n mov a,#251\n mov b,#18\n div ab", 13, 0},
      {"setb c\n mov a,#7\n mov b,#0\n div ab", 7, kOV},
  };
  for (const AluCase& t : cases) {
    SCOPED_TRACE(t.source);
    auto c = RunSource(t.source);
    EXPECT_EQ(SfrRef(*c, kACC), t.a);
    EXPECT_EQ(SfrRef(*c, kPSW) & (kCY | kAC | kOV), t.flags);
  }
}

TEST(Cpu, ParityFollowsTheAccumulator) {
  for (int v : {0x00, 0x01, 0x03, 0x80, 0xFE, 0xFF}) {
    auto c = RunSource("mov a,#" + std::to_string(v));
    EXPECT_EQ(SfrRef(*c, kPSW) & kPF, __builtin_parity(unsigned(v)) ? kPF : 0) << v;
  }
}

TEST(Cpu, ABitWriteToPswSwitchesTheRegisterBank) {
  auto c = RunSource(R"(
        mov r0,#0x11
        setb rs0
        mov r0,#0x22
        setb rs1
        mov r0,#0x33
        clr rs0
        mov r0,#0x44
        clr rs1)");
  EXPECT_EQ(c->iram[0x00], 0x11);
  EXPECT_EQ(c->iram[0x08], 0x22);
  EXPECT_EQ(c->iram[0x18], 0x33);
  EXPECT_EQ(c->iram[0x10], 0x44);
}

TEST(Cpu, IndirectAddressesAbove7fhAreRamAndTheStackLivesThere) {
  auto c = RunSource(R"(
        mov r0,#0x90
        mov @r0,#0x5a      ; RAM at 90h, not P1
        mov sp,#0xc0
        mov a,#0x77
        push acc
        mov 0x90,#0x00     ; direct 90h is P1
        mov a,@r0)");
  EXPECT_EQ(c->iram[0x90], 0x5A);
  EXPECT_EQ(c->iram[0xC1], 0x77);
  EXPECT_EQ(SfrRef(*c, kSP), 0xC1);
  EXPECT_EQ(SfrRef(*c, kACC), 0x5A);
  EXPECT_EQ(SfrRef(*c, kP1), 0x00);
}

TEST(Cpu, ReadModifyWriteReadsThePortLatchOtherReadsThePins) {
  std::string error;
  auto bytes = chiptest::Assemble(R"(
        .org 0
        mov p1,#0xff
        mov a,p1          ; pins: the board holds bit 0 low
        mov r2,a
        orl p1,#0x00      ; latch: stays FFh
        mov r3,p1
        cpl p1.7          ; latch bit: 0
        sjmp .)", error);
  ASSERT_FALSE(bytes.empty()) << error;
  auto c = std::make_unique<Chip>();
  chiptest::Load(*c, bytes);
  SetPin(*c, 1, 0x01, false);
  for (int i = 0; i < 20; ++i) Step(*c);
  EXPECT_EQ(c->iram[2], 0xFE);
  EXPECT_EQ(SfrRef(*c, kP1), 0x7F) << "the latch was never pulled down by the pin";
  EXPECT_EQ(c->iram[3], 0xFE);
  EXPECT_EQ(PinLevels(*c, 1), 0x7E);
}

TEST(Cpu, MovxWritesToTheSharedRangeAreCodeToo) {
  std::string error;
  auto bytes = chiptest::Assemble(R"(
        .org 0
        mov dptr,#0x8000
        mov a,#0x74        ; writes MOV A,#42h / SJMP $ at 8000h as data
        movx @dptr,a
        inc dptr
        mov a,#0x42
        movx @dptr,a
        inc dptr
        mov a,#0x80
        movx @dptr,a
        inc dptr
        mov a,#0xfe
        movx @dptr,a
        mov dptr,#0x8001
        clr a
        movc a,@a+dptr     ; and reads it back as code
        mov r5,a
        mov p2,#0x80
        mov r0,#0x02
        movx a,@r0         ; P2 gives the high byte of @Ri
        mov r6,a
        ljmp 0x8000)", error);
  ASSERT_FALSE(bytes.empty()) << error;
  auto c = std::make_unique<Chip>();
  chiptest::Load(*c, bytes);
  c->sharedFrom = 0x8000;
  c->sharedTo = 0x10000;
  for (int i = 0; i < 60; ++i) Step(*c);
  EXPECT_EQ(c->iram[5], 0x42);
  EXPECT_EQ(c->iram[6], 0x80);
  EXPECT_EQ(SfrRef(*c, kACC), 0x42) << "the program written as data ran";
  EXPECT_EQ(c->pc, 0x8002);
}

// PUSH raises SP before it reads its byte, POP reads before it lowers SP: PUSH SP
// pushes the raised SP, POP SP leaves SP at the byte popped. (The differential run
// against s51 found the first one wrong in an early core.)
TEST(Cpu, PushAndPopOfSpItself) {
  auto c = RunSource(R"(
        mov sp,#0x48
        push sp
        mov r7,sp
        mov 0x60,#0x70
        push 0x60
        pop sp)");
  EXPECT_EQ(c->iram[0x49], 0x49) << "PUSH SP pushes SP after its increment";
  EXPECT_EQ(c->iram[7], 0x49);
  EXPECT_EQ(SfrRef(*c, kSP), 0x70) << "POP SP: the byte popped, not it less one";
}

// A board with 32 KB of RAM: BASIC-52 finds the top of its memory by writing and
// reading back, so above the RAM a write must be lost and a read give the bus's FFh.
TEST(Cpu, MovxAboveTheFittedRamReadsFfAndKeepsNothing) {
  std::string error;
  auto bytes = chiptest::Assemble(R"(
        .org 0
        mov dptr,#0x7fff
        mov a,#0x55
        movx @dptr,a       ; the last byte of the RAM
        inc dptr
        movx @dptr,a       ; 8000h: nothing there
        movx a,@dptr
        mov r5,a
        mov dptr,#0x7fff
        movx a,@dptr
        mov r6,a
        mov p2,#0x90
        mov r0,#0x10
        movx @r0,a         ; 9010h by @Ri: lost as well
        movx a,@r0
        mov r7,a
halt:   sjmp halt)", error);
  ASSERT_FALSE(bytes.empty()) << error;
  auto c = std::make_unique<Chip>();
  chiptest::Load(*c, bytes);
  c->xramSize = 0x8000;
  for (int i = 0; i < 40; ++i) Step(*c);
  EXPECT_EQ(c->iram[5], 0xFF);
  EXPECT_EQ(c->iram[6], 0x55);
  EXPECT_EQ(c->iram[7], 0xFF);
  EXPECT_EQ(c->xram[0x8000], 0x00);
  EXPECT_EQ(c->xram[0x9010], 0x00);
}

TEST(Cpu, A5hIsAOneByteOneCycleNothing) {
  auto c = std::make_unique<Chip>();
  PowerOn(*c);
  c->code[0] = 0xA5;
  c->code[1] = 0x04;  // INC A
  EXPECT_EQ(Step(*c), 1);
  EXPECT_EQ(c->pc, 1);
  Step(*c);
  EXPECT_EQ(SfrRef(*c, kACC), 1);
}

}  // namespace
