// The editor's command loop and key table: single control keys, the ^Q (quick), ^K
// (block) and ^P (literal control character) prefixes, F1 help and F10.
#pragma once
#include <cstdint>

#include "platform/terminal/keyboard.h"

namespace editor {

// Digits, A-Z, a-z and the code page 437 letters ü ä Ä ö Ö Ü ß.
bool IsWordChar(uint8_t ch);

// The body of EditText: InitView, then keys until Esc, then CommitLine.
void RunCommandLoop();
// Carries out the command for the key just read (its code also in Editor().key; the
// literal mark and the scan code of a 0 come from the value).
void DispatchKey(const platform::KeyStroke& read);
// Reads the second key of ^Q into key and carries it out (also used while marking).
void QuickPrefix();
void BlockPrefix();
void LiteralPrefix();
// ^L: repeats the last find or replace.
void RepeatSearch();

// Editing commands.
void TypeChar(uint8_t ch);
// Types a code as a character, except LF, CR and ^Z, which a line never holds.
void TypeCode(uint8_t code);
void DeleteChar();
void DeleteLeft();
void JoinNextLine();
void NewLine();
void SplitLine(bool repeatable);
void DeleteWord();
void DeleteLine();
void RestoreLine();
void WordRight();
void WordLeft();
void ToggleOverwrite();
// After a prompt in window row 1: the status line again, or the first text row.
void RestorePromptRow();

}  // namespace editor
