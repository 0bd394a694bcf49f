// The one-line input field: edits a caller's text in place at the cursor of the focused
// window with the control-code keys of ReadEditKey, until Enter or Esc. The field returns
// the key that ended it (13 or 27); the edited text is stored for both.
#pragma once
#include <cstdint>
#include <string>

namespace tuikit {

constexpr int kFieldMaxText = 80;

void InitInputField();  // start-up step (no state survives a call)

// Before the call: cursor where the field begins, text attribute set. The text is cut to
// the maximum (which is itself cut so the field ends by column 80).
// Returns the key that ended the field: 13 (Enter) or 27 (Esc).
uint8_t EditField(std::string& text, int maxLength);

// Characters that belong to a word for the word keys: digits, letters, CP437 128..154, 225.
bool IsFieldWordChar(uint8_t ch);

}  // namespace tuikit
