// Test programs for the core, written in 8051 assembly and assembled by Debian's
// sdas8051 and sdld (package sdcc) at test time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "chip/chip.h"

namespace chiptest {

// Assembles `source` (absolute, `.area CODE (ABS)` is added in front) and returns the
// bytes it puts at each address from 0 (gaps are 00h). Empty with a message in
// `error` when the tools are missing or the source has an error.
std::vector<uint8_t> Assemble(const std::string& source, std::string& error);

// A chip after power-on with `program` in its code memory from 0.
void Load(chip::Chip& c, const std::vector<uint8_t>& program);

// Steps until the PC is `pc` (at an instruction boundary) or `maxCycles` passed.
// True when it got there.
bool RunTo(chip::Chip& c, uint16_t pc, uint64_t maxCycles);

}  // namespace chiptest
