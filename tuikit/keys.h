// Key translation: every key the menus, input fields, help viewer and editor read comes
// through ReadEditKey, which turns the PC's cursor-block keys into control codes (Up ^E,
// PgDn ^C, Home ^Q S ...). The second code of a two-code key and the scan code of a key
// the table leaves alone wait in the queue and are delivered first by the next read.
#pragma once
#include <cstdint>
#include <string>

#include "platform/terminal/keyboard.h"

namespace tuikit {

constexpr int kPendingKeysMax = 80;

struct KeysState {
  std::string pendingKeys;  // up to 80 queued codes
};
KeysState& Keys();

void InitKeys();          // start-up step: empties the queue
void ClearPendingKeys();  // empties the queue
// True when a code waits in the queue: the next ReadEditKey needs no key.
bool KeyQueued();

// Waits for the next key and returns it translated. ch is the
// translated code; scan the scan code of the extended key it came from (0 for an
// ordinary key and for a code from the queue), so a reader of a 0 has the scan code at
// hand, while readers of codes alone find it queued as the next code. literal: the
// character came from the terminal as text (platform::KeyStroke::literal): readers that
// edit text insert it whatever its code, so a pasted bullet (07h) or left arrow (1Bh) is
// no command; readers that take commands only read with platform::KeyUse::kCommands,
// which passes such keys over.
platform::KeyStroke ReadEditKey(platform::KeyUse use = platform::KeyUse::kAny);

// The translation of one scan code: result code and follow-up (0 = none). Unknown scan
// codes give result 0 with the scan code as follow-up.
void TranslateScanCode(uint8_t scan, uint8_t& result, uint8_t& followUp);

}  // namespace tuikit
