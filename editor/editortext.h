// The editor text: a doubly linked list of lines, each a heap string of 0..255 characters,
// and the text-file format it is read from and written to.
//
// File format: lines separated by CR LF. Reading, a line ends at CR (an LF right after it
// belongs to the line end), a lone LF is an ordinary character, ^Z ends the text, a line
// longer than 255 characters is cut into pieces of 255, and a file ending with a line end
// reads with a final empty line. Writing puts CR LF after every line but the last and
// never writes ^Z. So a text read and written again keeps its bytes, except cut long
// lines, a lone CR (written back as CR LF) and whatever followed a ^Z.
//
// Memory: every node and its text are charged to the memory budget (platform/memory.h).
// `FreeMemory` is what the budget still allows, capped at 32767; loading stops when it is
// below `MemoryFloor`, and the editor warns on every key while it is.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tuikit/heapstring.h"

namespace editor {

constexpr int kMaxLineLength = 255;
constexpr int MemoryFloor = 10000;

struct LineNode {
  tuikit::HeapString text = nullptr;  // owned by the node
  LineNode* next = nullptr;
  LineNode* prev = nullptr;
};

// The first line of a text, or nullptr for a text without lines.
using EditorText = LineNode*;

// Largest block the budget can still supply, 0..32767. Below MemoryFloor the reclaimer,
// if one is set, first lets go of what it can spare (the undo history).
int FreeMemory();
void SetMemoryReclaimer(bool (*reclaim)());

// Gives a list variable its starting state (empty). Releases nothing: a text that the
// variable held must be released with DisposeLines first.
void ClearText(EditorText& text);

// ClearText on `text`, then reads the whole file into new lines (format above). Loading
// stops without a message when FreeMemory falls below MemoryFloor; the lines read so far
// stay. False with `error` ("<file>: <reason>") when the file cannot be read; `text` is
// then empty.
bool LoadText(const std::string& fileName, EditorText& text, std::string& error);

// Writes the lines from `first` to the end (nullptr: a file of 0 bytes). The file is never
// left half-written: the bytes go to a temporary file in the same directory that is then
// renamed over the target. False with `error` when that fails; the old file is then
// unchanged.
bool SaveText(const std::string& fileName, const LineNode* first, std::string& error);

// The same two conversions on bytes in memory (LoadText/SaveText use them).
void ParseText(std::string_view bytes, EditorText& text);
std::string FormatText(const LineNode* first);

// Releases every line from the one `text` refers to up to the end of the list, each with
// its text; `text` ends empty. A line before it, if any, becomes the last line.
void DisposeLines(EditorText& text);

// Creates a line that owns `text` and links it directly after `node` (between it and its
// former successor). With node == nullptr the new line stands alone. `node` then refers
// to the new line.
void InsertLineAfter(LineNode*& node, tuikit::HeapString text);

// Releases the line and its text and links its neighbours to each other; `node` becomes
// nullptr. nullptr does nothing. A list head that referred to the line is not changed.
void RemoveLine(LineNode*& node);

// Replaces a line's text by a new heap string of `text` (cut to 255 characters).
void SetLineText(LineNode* node, std::string_view text);
// The characters of a line (empty for nullptr).
std::string_view LineText(const LineNode* node);

// Helpers for the shell and for tests.
int CountLines(const LineNode* first);
std::vector<std::string> TextLines(const LineNode* first);
// Builds a text from lines (each cut to 255 characters); the variable is overwritten.
void MakeText(const std::vector<std::string>& lines, EditorText& text);
LineNode* LastLine(LineNode* first);

}  // namespace editor
