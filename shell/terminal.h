// The byte terminal: decimal numbers typed by the user go to the board as single bytes,
// every byte from the board is shown as a decimal number. M, S and N switch the line
// between mark parity, space parity and the normal format.
#pragma once
#include <cstdint>
#include <string>

namespace shell {

// Runs the terminal on the selected port until Esc.
void ByteTerminal();

// The value a number text sends: false for an empty text or one that does not fit in
// a 32-bit signed number; otherwise its low 8 bits.
bool NumberTextByte(const std::string& digits, uint8_t& byte);

}  // namespace shell
