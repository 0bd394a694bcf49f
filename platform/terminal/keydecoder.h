// Turns the bytes a terminal sends into PC keys: ordinary keys as code page 437 codes
// (UTF-8 folded to code page 437 and marked literal, as text to insert whatever its code;
// characters with no CP437 form are dropped), escape
// sequences of the cursor block and function keys as 0 + PC scan code, and mouse reports
// (X10 and SGR encodings) as mouse events. The table is in docs/keys.md.
//
// Pure code: it reads bytes given to it and keeps its state in a record, so the terminal
// back end, the tests and the fuzzer all use it the same way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/keyboard.h"

namespace platform {

struct MouseReport {
  int x = 0, y = 0;      // cell from 1
  int button = -1;       // 0 left, 1 right, 2 middle, -1 not named (X10 release)
  bool pressed = false;  // a press; false for a release or a motion report
  bool motion = false;   // a motion report (a button may be held)
};

struct DecodedInput {
  std::vector<KeyStroke> keys;
  std::vector<MouseReport> mouse;
};

struct KeyDecoderState {
  std::string pending;  // bytes of an unfinished sequence or UTF-8 character
};

void InitKeyDecoder(KeyDecoderState& d);
// Feeds bytes; completed keys and mouse reports are appended to `out`.
void DecodeBytes(KeyDecoderState& d, const char* bytes, size_t n, DecodedInput& out);
// The input has been quiet for the Esc delay: an unfinished sequence is resolved (a lone
// Esc becomes key 27, Esc + one character becomes Alt or Esc and the character).
void DecodeTimeout(KeyDecoderState& d, DecodedInput& out);
// True while bytes of an unfinished sequence wait for more.
bool DecoderPending(const KeyDecoderState& d);

}  // namespace platform
