// The editor text: a doubly linked list of lines, each a heap string of 0..255 characters,
// and the text-file format it is read from and written to.
//
// File format (platform/files/textformat.h): a line ends at CR LF, LF or CR; ^Z ends the text;
// a line longer than 255 characters is cut into pieces of 255; a file ending with a line
// end reads with a final empty line. Reading fills a TextFormat beside the lines: the
// line end most lines use, whether the file is UTF-8 text, and the ^Z with whatever
// follows it. Writing with that TextFormat gives back the bytes read, line ends, encoding
// and tail included; only a cut long line gains a line end at each cut.
//
// Memory: every node and its text are charged to the memory budget (platform/memory.h).
// `FreeMemory` is what the budget still allows, capped at 32767; loading stops when it is
// below `MemoryFloor`, and the editor warns on every key while it is.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/textformat.h"
#include "tuikit/heapstring.h"

namespace editor {

constexpr int kMaxLineLength = 255;
constexpr int MemoryFloor = 10000;

struct LineNode {
  tuikit::HeapString text = nullptr;  // owned by the node
  LineNode* next = nullptr;
  LineNode* prev = nullptr;
};

// The line end written after a line: kAsText for the text's own (TextFormat). A file
// that mixes line ends keeps the others line by line beside the nodes, so that a node
// stays three words for the files that do not (nearly all of them); a line's own end
// goes with the line when it is released.
platform::LineEnd LineEndOf(const LineNode* node);
void SetLineEnd(LineNode* node, platform::LineEnd end);

// How a text's file is written: what the lines do not keep themselves.
struct TextFormat {
  platform::LineEnd lineEnd = platform::LineEnd::kCrLf;  // after lines whose end is kAsText
  // The file is UTF-8 text: the lines hold it as code page 437 and are written back as
  // UTF-8. Otherwise lines are written as the bytes they hold.
  bool utf8 = false;
  std::string tail;  // a ^Z that ended the text and every byte after it, written back last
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

// ClearText on `text`, then reads the whole file into new lines (format above) and sets
// `format` to the file's. Loading stops without a message when FreeMemory falls below
// MemoryFloor; the lines read so far stay. False with `error` ("<file>: <reason>") when
// the file cannot be read; `text` is then empty and `format` that of a new file.
bool LoadText(const std::string& fileName, EditorText& text, TextFormat& format,
              std::string& error);

// Writes the lines from `first` to the end in `format` (nullptr: only the tail, for a
// new text a file of 0 bytes). The file is never left half-written: the bytes go to a
// temporary file in the same directory that is then renamed over the target. False with
// `error` when that fails; the old file is then unchanged.
bool SaveText(const std::string& fileName, const LineNode* first, const TextFormat& format,
              std::string& error);

// The same two conversions on bytes in memory (LoadText/SaveText use them).
void ParseText(std::string_view bytes, EditorText& text, TextFormat& format);
// ParseText on bytes it may keep: the lines are made where they lie in them, without a
// copy (tuikit::PackHeapString), so a file read whole costs no second copy of itself.
void ParseTextBytes(std::string&& bytes, EditorText& text, TextFormat& format);
std::string FormatText(const LineNode* first, const TextFormat& format);
// One line's characters as the file holds them, and the line end written after a line
// that has a successor.
std::string FormatLine(std::string_view chars, const TextFormat& format);
platform::LineEnd LineEndAfter(const LineNode* node, const TextFormat& format);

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
