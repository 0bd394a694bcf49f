// Every opcode's length and machine cycles against the published 8051 instruction set
// (the opcode map of the family's programmer's guide), as data here: row hi holds
// opcodes hi0h..hiFh as "bytes/cycles". A5h has no instruction; the chip runs it as a
// one-byte, one-cycle no-op. Then each opcode runs once on the core: Step must take
// those cycles, and an instruction that does not transfer control must leave the PC
// behind its bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "chip/chip.h"
#include "chip/opcodes.h"

namespace {

using namespace chip;

// x0    x1    x2    x3    x4    x5    x6    x7    x8    x9    xA    xB    xC    xD    xE    xF
const char* const kMap[16] = {
    "1/1 2/2 3/2 1/1 1/1 2/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1",  // 0x: NOP AJMP LJMP RR INC
    "3/2 2/2 3/2 1/1 1/1 2/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1",  // 1x: JBC ACALL LCALL RRC DEC
    "3/2 2/2 1/2 1/1 2/1 2/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1",  // 2x: JB AJMP RET RL ADD
    "3/2 2/2 1/2 1/1 2/1 2/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1",  // 3x: JNB ACALL RETI RLC ADDC
    "2/2 2/2 2/1 3/2 2/1 2/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1",  // 4x: JC AJMP ORL
    "2/2 2/2 2/1 3/2 2/1 2/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1",  // 5x: JNC ACALL ANL
    "2/2 2/2 2/1 3/2 2/1 2/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1",  // 6x: JZ AJMP XRL
    "2/2 2/2 2/2 1/2 2/1 3/2 2/1 2/1 2/1 2/1 2/1 2/1 2/1 2/1 2/1 2/1",  // 7x: JNZ ACALL ORL C JMP MOV #
    "2/2 2/2 2/2 1/2 1/4 3/2 2/2 2/2 2/2 2/2 2/2 2/2 2/2 2/2 2/2 2/2",  // 8x: SJMP AJMP ANL C MOVC DIV MOV dir
    "3/2 2/2 2/2 1/2 2/1 2/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1",  // 9x: MOV DPTR ACALL MOV bit MOVC SUBB
    "2/2 2/2 2/1 1/2 1/4 1/1 2/2 2/2 2/2 2/2 2/2 2/2 2/2 2/2 2/2 2/2",  // Ax: ORL C AJMP MOV C INC DPTR MUL - MOV
    "2/2 2/2 2/1 1/1 3/2 3/2 3/2 3/2 3/2 3/2 3/2 3/2 3/2 3/2 3/2 3/2",  // Bx: ANL C ACALL CPL CJNE
    "2/2 2/2 2/1 1/1 1/1 2/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1",  // Cx: PUSH AJMP CLR SWAP XCH
    "2/2 2/2 2/1 1/1 1/1 3/2 1/1 1/1 2/2 2/2 2/2 2/2 2/2 2/2 2/2 2/2",  // Dx: POP ACALL SETB DA DJNZ XCHD
    "1/2 2/2 1/2 1/2 1/1 2/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1",  // Ex: MOVX AJMP CLR A MOV A
    "1/2 2/2 1/2 1/2 1/1 2/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1",  // Fx: MOVX ACALL CPL A MOV
};

struct Published {
  int bytes, cycles;
};

Published Lookup(int op) {
  const std::string row = kMap[op >> 4];
  const size_t at = size_t(op & 15) * 4;
  return {row[at] - '0', row[at + 2] - '0'};
}

bool TransfersControl(int op) {
  if ((op & 0x1F) == 0x01 || (op & 0x1F) == 0x11) return true;  // AJMP, ACALL
  switch (op) {
    case 0x02: case 0x12: case 0x22: case 0x32: case 0x73: case 0x80:
    case 0x10: case 0x20: case 0x30: case 0x40: case 0x50: case 0x60: case 0x70:
      return true;
    default:
      return (op >= 0xB4 && op <= 0xBF) || op == 0xD5 || (op >= 0xD8 && op <= 0xDF);
  }
}

TEST(OpcodeTable, LengthsAndCyclesAreThePublishedOnes) {
  for (int op = 0; op < 256; ++op) {
    const Published p = Lookup(op);
    EXPECT_EQ(kOpcodes[op].bytes, p.bytes) << "opcode " << std::hex << op;
    EXPECT_EQ(kOpcodes[op].cycles, p.cycles) << "opcode " << std::hex << op;
  }
}

TEST(OpcodeTable, StepTakesThePublishedCyclesForEveryOpcode) {
  auto c = std::make_unique<Chip>();
  for (int op = 0; op < 256; ++op) {
    PowerOn(*c);
    std::memset(c->code, 0, sizeof c->code);
    // operands: direct 30h, bit 00h, relative +2, immediate 5Ah
    const uint8_t program[] = {uint8_t(op), 0x30, 0x02, 0x00, 0x00, 0x00};
    std::memcpy(c->code + 0x100, program, sizeof program);
    c->pc = 0x100;
    SfrRef(*c, kSP) = 0x60;
    const Published p = Lookup(op);
    const uint64_t before = c->cycles;
    EXPECT_EQ(Step(*c), p.cycles) << "opcode " << std::hex << op;
    EXPECT_EQ(c->cycles - before, uint64_t(p.cycles)) << "opcode " << std::hex << op;
    EXPECT_EQ(c->instructions, 1u) << "opcode " << std::hex << op;
    if (!TransfersControl(op)) {
      EXPECT_EQ(c->pc, 0x100 + p.bytes) << "opcode " << std::hex << op;
    }
  }
}

}  // namespace
