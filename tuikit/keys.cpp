/*
 * Delivers keys as single codes. ReadEditKey drains the queue in g_keys before it asks the
 * platform for a key; extended keys go through TranslateScanCode, and a second code goes into the
 * same queue for the next call.
 */
#include "tuikit/keys.h"

#include "platform/terminal/keyboard.h"

namespace tuikit {
namespace {

KeysState g_keys;

struct Translation {
  uint8_t scan, result, followUp;
};

// The PC's cursor-block keys as the control codes the menus and the editor understand.
constexpr Translation kTable[] = {
    {0x48, 0x05, 0},    {0x50, 0x18, 0},    {0x4B, 0x13, 0},    {0x4D, 0x04, 0},
    {0x49, 0x12, 0},    {0x51, 0x03, 0},    {0x52, 0x16, 0},    {0x53, 0x07, 0},
    {0x73, 0x01, 0},    {0x74, 0x06, 0},    {0x47, 0x11, 0x13}, {0x4F, 0x11, 0x04},
    {0x84, 0x11, 0x12}, {0x76, 0x11, 0x03}, {0x77, 0x11, 0x05}, {0x75, 0x11, 0x18},
};

}  // namespace

KeysState& Keys() { return g_keys; }

void InitKeys() { g_keys = KeysState{}; }
void ClearPendingKeys() { g_keys.pendingKeys.clear(); }

void TranslateScanCode(uint8_t scan, uint8_t& result, uint8_t& followUp) {
  for (const Translation& t : kTable) {
    if (t.scan == scan) {
      result = t.result;
      followUp = t.followUp;
      return;
    }
  }
  result = 0;
  followUp = scan;
}

bool KeyQueued() { return !g_keys.pendingKeys.empty(); }

platform::KeyStroke ReadEditKey(platform::KeyUse use) {
  platform::KeyStroke key;
  if (!g_keys.pendingKeys.empty()) {
    key.ch = uint8_t(g_keys.pendingKeys[0]);
    g_keys.pendingKeys.erase(0, 1);
  } else {
    key = platform::ReadKey(use);
    // Home (scan 47h) returns 11h now and queues 13h; a scan code outside the table, say 3Bh,
    // returns 0 and queues 3Bh.
    if (key.ch == 0) {
      uint8_t followUp;
      TranslateScanCode(key.scan, key.ch, followUp);
      // The second test makes sure a code is queued behind a 0 even when the scan code is 0 too.
      if (followUp != 0 || key.ch == 0) {
        g_keys.pendingKeys.assign(1, char(followUp));
      } else {
        g_keys.pendingKeys.clear();
      }
    }
  }
  return key;
}

}  // namespace tuikit
