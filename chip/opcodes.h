// The 8051 instruction set as data: per opcode its length in bytes, its machine
// cycles and its mnemonic. A5h has no instruction; the chip runs it as a one-byte,
// one-cycle no-op.
#pragma once
#include <cstdint>

namespace chip {

struct Opcode {
  uint8_t bytes;
  uint8_t cycles;
  const char* mnemonic;
};

extern const Opcode kOpcodes[256];

}  // namespace chip
