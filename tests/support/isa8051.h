// The published 8051 instruction set table (see isa8051.cpp).
#pragma once
#include <cstdint>

namespace chiptest {

struct Published {
  uint8_t bytes;
  uint8_t cycles;
  const char* mnemonic;  // operand kinds as in the table: direct, #data, bit, rel, addr11 ...
};

// Indexed by opcode. A5h has no instruction in the table; the chip runs it as a
// one-byte, one-cycle no-op, and so do the core and s51.
extern const Published kPublished[256];

}  // namespace chiptest
