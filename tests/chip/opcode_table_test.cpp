// Every opcode's length and machine cycles against the published instruction set table
// (tests/support/isa8051.cpp, written from the manufacturer's opcode map): the core's
// own table, and what Step really takes and where the PC goes.
#include <gtest/gtest.h>

#include <memory>

#include "chip/chip.h"
#include "chip/opcodes.h"
#include "tests/support/isa8051.h"

namespace {

using namespace chip;
using chiptest::kPublished;

TEST(OpcodeTable, CoreTableHasThePublishedLengthAndCycles) {
  for (int op = 0; op < 256; ++op) {
    EXPECT_EQ(kOpcodes[op].bytes, kPublished[op].bytes) << std::hex << op << "h "
                                                        << kPublished[op].mnemonic;
    EXPECT_EQ(kOpcodes[op].cycles, kPublished[op].cycles) << std::hex << op << "h "
                                                          << kPublished[op].mnemonic;
  }
}

// Jumps, calls and returns whose target is not the next instruction with zero operands.
bool GoesElsewhere(int op) {
  return (op & 0x0F) == 0x01 || op == 0x02 || op == 0x12 || op == 0x22 || op == 0x32 ||
         op == 0x73;
}

TEST(OpcodeTable, EachOpcodeStepsItsPublishedCyclesAndLength) {
  auto c = std::make_unique<Chip>();
  for (int op = 0; op < 256; ++op) {
    PowerOn(*c);
    // Operands 0: a relative jump lands on the next instruction either way.
    c->code[0x0100] = uint8_t(op);
    c->code[0x0101] = 0x00;
    c->code[0x0102] = 0x00;
    c->pc = 0x0100;
    const int cycles = Step(*c);
    EXPECT_EQ(cycles, kPublished[op].cycles) << std::hex << op << "h " << kPublished[op].mnemonic;
    EXPECT_EQ(c->cycles, uint64_t(kPublished[op].cycles)) << std::hex << op << "h";
    if (!GoesElsewhere(op)) {
      EXPECT_EQ(c->pc, 0x0100 + kPublished[op].bytes) << std::hex << op << "h "
                                                      << kPublished[op].mnemonic;
    }
  }
}

}  // namespace
