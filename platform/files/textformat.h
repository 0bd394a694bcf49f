// Text files as this kit reads and writes them: line ends, the end-of-text mark and the
// encoding. The programs keep text in code page 437, one byte per character; files may
// come from DOS (CR LF, code page 437 bytes) or from Linux (LF, UTF-8).
//
// - Line ends: CR LF, LF alone and CR alone each end a line.
// - Encoding: a file that is valid UTF-8 and whose characters all have a code page 437
//   form (see IsCp437Utf8Text) is text in UTF-8; any other file is code page 437 bytes,
//   taken as they are.
//
// Pure code on bytes in memory; the readers of files call it after platform/files/files.h.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LineEnd : uint8_t {
  kAsText,  // the line end the whole text uses (see TextFormat), or none after the last line
  kCrLf,
  kLf,
  kCr,
};

// The bytes of a line end ("" for kAsText).
std::string_view LineEndBytes(LineEnd end);

struct TextLine {
  std::string_view bytes;             // the line without its line end
  LineEnd end = LineEnd::kAsText;     // kAsText only for the last line: it has none
};

// Splits bytes into lines at CR LF, LF and CR. A text that ends with a line end has a
// final empty line; "" gives no lines at all.
std::vector<TextLine> SplitTextLines(std::string_view bytes);

// True when `bytes` can be read as UTF-8 text and written back unchanged from code page
// 437: strictly valid UTF-8, no control bytes but TAB, CR and LF, and every character
// has a code page 437 form other than 09h (the tab's code, shared with U+25CB). Plain
// ASCII passes too.
bool IsCp437Utf8Text(std::string_view bytes);
// True when every byte is printable ASCII, TAB, CR or LF.
bool IsPlainAscii(std::string_view bytes);

// UTF-8 text (IsCp437Utf8Text) as code page 437, one byte per character.
std::string Utf8TextToCp437(std::string_view utf8);
// Code page 437 as UTF-8 text: ASCII and TAB stay, NUL stays, every other code is its
// PC glyph (01h the smiley, 07h the bullet, 7Fh the house ...). The inverse of
// Utf8TextToCp437 for every code but NUL and 09h.
std::string Cp437TextToUtf8(std::string_view cp437);

// What a text file says about itself: the line end most of its lines use (CR LF on a
// tie and when there is none) and whether it is UTF-8 text. Plain ASCII counts as UTF-8
// when its lines end in LF (written on Linux), as code page 437 otherwise (a DOS file
// keeps taking code page 437 for the characters it gains).
struct TextKind {
  LineEnd lineEnd = LineEnd::kCrLf;
  bool utf8 = false;
};
TextKind DetectTextKind(std::string_view bytes, const std::vector<TextLine>& lines);
// The same answer from the bytes alone, in one pass that needs no list of lines: line
// ends are counted and the text is checked for bytes outside plain ASCII on the way;
// only a text that has some is then checked as UTF-8.
// `plain`, when given, tells whether every byte is printable ASCII, TAB, CR or LF.
TextKind ScanTextKind(std::string_view bytes, bool* plain = nullptr);

// Utf8TextToCp437 into `out`, which may be utf8.data() itself (code page 437 is never
// longer than its UTF-8). Returns the number of characters written.
size_t Utf8TextToCp437Into(std::string_view utf8, char* out);

// File names as the programs show and edit them. NameToCp437: a name that is UTF-8 text
// (IsCp437Utf8Text) as its code page 437 characters, any other name as its bytes.
// NameFromCp437: a name edited in code page 437 as the bytes it has on disk (UTF-8);
// when it is still what NameToCp437(onDisk) gave, onDisk itself, so a name in another
// encoding is never changed by being shown.
std::string NameToCp437(std::string_view onDisk);
std::string NameFromCp437(std::string_view edited, std::string_view onDisk);

// The lines of a source or macro table file as the compiler reads them: split as
// SplitTextLines, except that a final lone CR gives no empty line after it; UTF-8 text
// is given as code page 437.
std::vector<std::string> ReadTextLines(std::string_view bytes);

// The same lines one at a time, without a copy of each: a line of plain bytes is a view
// into `bytes`, a converted one lies in `converted` until the next line is read.
struct TextLineReader {
  std::string_view bytes;
  size_t at = 0;           // where the next line starts
  size_t nextCr = 0;       // the next CR and LF at or after `at` (npos: none left)
  size_t nextLf = 0;
  bool utf8 = false;       // lines are converted from UTF-8 to code page 437
  bool done = false;
  std::string converted;
};
void StartTextLines(TextLineReader& r, std::string_view bytes);
// False once every line was given.
bool NextTextLine(TextLineReader& r, std::string_view& line);

}  // namespace platform
