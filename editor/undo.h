// Undo (^U) and redo (^Q U) of the editor's changes, back to the text as the editor was
// entered.
//
// A step is one change of the text: a run of consecutive lines replaced by other lines.
// The command loop asks for a step around each key: typing, deleting and ^P within one
// line form one step for as long as the cursor stays on that line; every other command
// that changes the text (Enter, ^N, ^Y, a join, a block command, a block file read, a
// find and replace however many occurrences it changes) is one step of its own. Such a
// step is found by comparing the text before and after the command, so no command needs
// to report what it changed. Trailing blanks do not count as a change: the editor drops
// them whenever it stores a line. A line's own line end (in a file that mixes line ends)
// counts as part of it: a step gives it back with the line.
//
// The history is charged to the memory budget and gives way first when memory is
// short: redo steps, then the oldest undo steps, are dropped before the free memory
// could fall below the floor. The text itself is never touched for it.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/files/textformat.h"

namespace editor {

struct UndoStep {
  uint32_t first = 1;                 // line number of the first line replaced
  std::vector<std::string> oldLines;  // the lines that stood there before
  std::vector<platform::LineEnd> oldEnds;  // their line ends, one for each
  uint32_t newCount = 0;              // how many lines stand there now
  int column = 1;                     // where the change begins in line `first`
  int64_t cost = 0;                   // bytes charged to the memory budget
};

struct UndoState {
  std::deque<UndoStep> undo;  // oldest first
  std::deque<UndoStep> redo;  // oldest first, the next to redo last
  // The line typed in at the moment: its number and its text before the first edit.
  bool lineOpen = false;
  uint32_t openLineNo = 0;
  std::string openBase;
  // The text before a command that may change more than the cursor line: all lines'
  // characters one after the other, where each line starts (one more at the end) and
  // each line's end.
  bool haveBefore = false;
  std::string beforeBytes;
  std::vector<size_t> beforeStarts;
  std::vector<platform::LineEnd> beforeEnds;
  bool applied = false;  // an undo or redo ran during this key
};
UndoState& Undo();

// Start of an editor run: an empty history.
void StartUndo();
// End of an editor run: the history is released.
void EndUndo();
// Around each command of the command loop, with the key it dispatches.
void UndoBeforeKey(uint8_t key);
void UndoAfterKey();
// Called by a command right before it changes the text, for the keys whose command is
// known only after their second key (^Q, ^K) or the last search (^L): the text as it is
// then is what the step compares with afterwards.
void UndoBeforeChange();
// ^U: takes back the last step; the cursor goes to where it changed the text.
void UndoCommand();
// ^Q U: makes the last undone step again (until a new change is made).
void RedoCommand();
// Drops redo steps, then the oldest undo steps, while the free memory is below the
// floor. True when something was dropped.
bool ReleaseUndoMemory();

}  // namespace editor
