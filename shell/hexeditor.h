// The hex editor of the code image: 256 bytes a page, overwritten by typing hex digits.
// Changes go straight into the image bytes; the offset the user leaves on becomes
// ImageEnd, the last byte the stream download sends.
#pragma once
#include <cstdint>
#include <string>

#include "compiler/compiledriver.h"

namespace shell {

// Two upper-case hex digits, never an error.
std::string FormatHexByte(uint8_t value);
// The value of the first two characters, unchecked: any character yields some value.
uint8_t ParseHexByte(const std::string& text);

// Draws the page table from the top-left of the focused window.
void ShowCodePage(const compiler::CompilerState& c, int pageStart);

// Edits from pageStart (a multiple of 256) until Esc; sets imageEnd to the offset left on.
void HexEditor(compiler::CompilerState& c, int pageStart);

}  // namespace shell
