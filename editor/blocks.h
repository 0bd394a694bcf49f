// Block commands: delete (^K Y), copy (^K C), move (^K V), write to a file (^K W) and read
// a file into the text (^K R). A block is marked anew for each command by moving the
// cursor and pressing Enter at its start, its end and (copy, move) the new position; ^U
// cancels. The block runs from the start mark up to, not including, the end mark.
#pragma once
#include <cstdint>
#include <string>

#include "editor/editortext.h"

namespace editor {

struct BlockMark {
  LineNode* line = nullptr;
  int column = 1;
  int row = 1;
  uint32_t lineNo = 1;
};

struct BlockMarks {
  BlockMark start, end, newPosition;
  bool cancelled = false;
};

// Lets the user move the cursor and take a mark with Enter (cancelled by ^U).
void MarkPosition(const std::string& prompt, BlockMark& mark, bool& cancelled);
// Marks start, end and, with mode 3, the new position.
BlockMarks MarkBlock(int mode);
// True when the start lies before the end.
bool BlockAccepted(const BlockMarks& marks);

void DeleteBlock();
void CopyBlockCommand();
void MoveBlock();
void WriteBlock();
void ReadBlock();

// A new list holding a copy of the block (the text stays unchanged).
EditorText CopyBlock(const BlockMark& start, const BlockMark& end);
// The bytes a block file gets.
std::string BlockBytes(const BlockMark& start, const BlockMark& end);
// Inserts the list at the cursor; its nodes become part of the text.
void InsertLines(EditorText list, bool redraw = true);
// Console line input of up to 40 characters for a block file name.
std::string ReadFileName();

}  // namespace editor
