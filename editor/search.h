// Find (^Q F), find and replace (^Q A) and their repetition (^L). The texts and options
// typed in window row 1 are kept for the whole program run.
#pragma once
#include <string>
#include <string_view>

namespace editor {

constexpr int kPromptMax = 32;

void FindCommand(bool ask);
void ReplaceCommand(bool ask);

// Reads a prompt answer into `s` (first key Del/Backspace/LF/Enter/^Z: empty; ^R: keep
// the previous text and extend it; the 32nd character ends the input).
void ReadPromptText(std::string& s);
void ReadSearchOptions();
// Moves the cursor to the next occurrence (see the option bits); false when none.
bool FindNext();
// Largest position p where the pattern occurs ending at or before `limit`, or 0.
int FindLast(std::string_view pattern, std::string_view text, int limit, bool ignoreCase);
// Whether the occurrence at p (0 = none) counts under the whole-word option.
bool IsWholeWord(std::string_view line, int p, int patternLength, bool wholeWords);

}  // namespace editor
