// The key loop: the line editor in the editor window and the function keys. Each pass
// handles one key if one is waiting and then shows at most one byte the board sent.
// Between passes with nothing to do it waits in the platform for a key, a received
// byte or the next due time, instead of polling.
#pragma once
#include <cstdint>
#include <string>

#include "quorbel/quorbelstate.h"

namespace quorbel {

constexpr int kSaveNameMax = 29;

// Start of the loop: empty text, cursor at line 0, the editor window cleared.
void StartKeyLoop(QuorbelState& q);
// Runs until the exit is confirmed.
void RunKeyLoop(QuorbelState& q);
// One pass: a waiting key (if any) is handled, then ShowBoardOutput. True when
// something was done (a key or a byte), false when the pass found nothing.
bool KeyLoopPass(QuorbelState& q);

// The wait after a pass that found nothing to do: for a key, a received byte or the
// next due time. While board output trickles in, the screen is shown at most every
// 20 ms: until then the loop sleeps (a key or a byte waits that long at most).
void IdleWait(QuorbelState& q);

// One key: `ch` its code, or 0 with the scan code in `scan`. A literal character (one
// that came as text) is typed whatever its code.
void HandleKey(QuorbelState& q, uint8_t ch, uint8_t scan, bool literal = false);

// F2: the save dialog, then the kept lines into the file.
void SaveDialog(QuorbelState& q);
// Writes the kept lines (max(0, lastLine - 511) .. lastLine), each ended by a line end,
// in the line end and encoding of the file F3 loaded last (CR LF, code page 437 before).
// False with `error` ("<file>: <reason>") when the file cannot be written.
bool SaveText(const BasicText& text, const std::string& fileName, std::string& error);
// The name F2 uses: ".BAS" appended when its file name part holds no ".".
std::string SaveFileName(const std::string& typed);
// F5.
void InsertLineKey(QuorbelState& q);
// Esc: asks " Exit to DOS?  Y/N"; Y or y sets exitConfirmed.
void ExitDialog(QuorbelState& q);
// F1.
void ShowHelpKey(QuorbelState& q);

}  // namespace quorbel
