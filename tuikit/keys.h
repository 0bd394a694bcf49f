// Key translation: every key the menus, input fields, help viewer and editor read comes
// through ReadEditKey, which turns the PC's cursor-block keys into control codes (Up ^E,
// PgDn ^C, Home ^Q S ...). Codes for two-key commands and unknown scan codes wait in
// PendingKeys and are delivered first by the next read.
#pragma once
#include <cstdint>
#include <string>

namespace tuikit {

constexpr int kPendingKeysMax = 80;

struct KeysState {
  std::string pendingKeys;  // up to 80 queued codes
  uint8_t lastKey = 0;      // the code ReadEditKey delivered most recently
  bool lastLiteral = false; // ... and it came as text: a character to insert (see below)
};
KeysState& Keys();

void InitKeys();          // start-up step: empties the queue, LastKey 0
void ClearPendingKeys();  // empties the queue

// Waits for the next key and returns its translated code; also sets LastKey.
uint8_t ReadEditKey();
inline void ReadEditKey(uint8_t& key) { key = ReadEditKey(); }

uint8_t LastKey();
// True when the key ReadEditKey delivered last is a character that came from the
// terminal as text (platform::KeyStroke::literal): readers that edit text insert it
// whatever its code, so a pasted bullet (07h) or left arrow (1Bh) is no command.
bool LastKeyLiteral();
// ReadEditKey for readers that take keys as commands only (menus, the help viewer): a
// literal character whose code is a control code is passed over, as
// platform::ReadCommandKey does.
uint8_t ReadCommandEditKey();
std::string& PendingKeys();

// The translation of one scan code: result code and follow-up (0 = none). Unknown scan
// codes give result 0 with the scan code as follow-up.
void TranslateScanCode(uint8_t scan, uint8_t& result, uint8_t& followUp);

}  // namespace tuikit
