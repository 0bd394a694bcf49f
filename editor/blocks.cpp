#include "editor/blocks.h"

#include <algorithm>

#include "editor/commands.h"
#include "editor/editorview.h"
#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "tuikit/keys.h"

namespace editor {
namespace {

// Characters from..to-1 (1-based columns) of a line; columns behind the end count as empty.
std::string Slice(std::string_view text, int from, int to) {
  size_t a = size_t(std::max(from, 1) - 1);
  size_t b = to < 1 ? 0 : size_t(to - 1);
  a = std::min(a, text.size());
  b = std::min(b, text.size());
  if (b <= a) return std::string();
  return std::string(text.substr(a, b - a));
}

std::string From(std::string_view text, int from) {
  size_t a = std::min(size_t(std::max(from, 1) - 1), text.size());
  return std::string(text.substr(a));
}

std::string Cut(std::string s) {
  if (s.size() > size_t(kMaxLineLength)) s.resize(kMaxLineLength);
  return s;
}

LineNode* NewLine(std::string_view text, LineNode* after) {
  tuikit::HeapString h = nullptr;
  tuikit::NewHeapString(text.substr(0, std::min(text.size(), size_t(kMaxLineLength))), h);
  LineNode* n = after;
  InsertLineAfter(n, h);
  return n;
}

void PromptRow(const std::string& text) {
  platform::GotoXY(1, 1);
  platform::WriteText(text);
  platform::ClearToEol();
}

// The question before a block file replaces an existing file; only J or j writes.
constexpr const char* kOverwriteQuestion = "Datei existiert. \x9A" "berschreiben j/n ? ";

bool OverwriteConfirmed() {
  PromptRow(kOverwriteQuestion);
  const uint8_t k = platform::ReadKey().ch;  // an extended key (0) answers no
  return k == 'J' || k == 'j';
}

// A block file that cannot be written or read: the reason in row 1 until Esc.
void ShowFileError(const std::string& error) {
  PromptRow(platform::Utf8ToCp437(error) + " <ESC> ");
  for (;;) {
    const platform::KeyStroke k = tuikit::ReadEditKey();
    if (k.ch == key::kEsc && !k.literal) return;  // a pasted left arrow (1Bh) is no Esc
  }
}

}  // namespace

void MarkPosition(const std::string& prompt, BlockMark& mark, bool& cancelled) {
  EditorState& e = Editor();
  HighVideo();
  PromptRow("  " + prompt + " <RETURN>");
  NormalVideo();
  uint8_t k = 0;
  do {
    ApplyHorizontalScroll();
    PlaceCursor();
    k = tuikit::ReadEditKey(platform::KeyUse::kCommands).ch;
    e.key = k;
    switch (k) {
      case key::kCtrlS:
        if (e.cursorColumn > 1) e.cursorColumn--;
        break;
      case key::kCtrlD:
        if (e.cursorColumn < kMaxLineLength) e.cursorColumn++;
        break;
      case key::kCtrlX: LineDown(); break;
      case key::kCtrlE: LineUp(); break;
      case key::kCtrlR: PageUp(); break;
      case key::kCtrlC: PageDown(); break;
      case key::kCtrlW: ScrollTextDown(); break;
      case key::kCtrlZ: ScrollTextUp(); break;
      case key::kCtrlF: WordRight(); break;
      case key::kCtrlA: WordLeft(); break;
      case key::kCtrlQ: QuickPrefix(); break;
      default: break;
    }
  } while (k != key::kEnter && k != key::kCtrlU);
  cancelled = k == key::kCtrlU;
  mark.line = e.currentLine;
  mark.column = e.cursorColumn;
  mark.row = e.cursorRow;
  mark.lineNo = e.cursorLineNo;
}

BlockMarks MarkBlock(int mode) {
  EditorState& e = Editor();
  BlockMarks m;
  CommitLine();
  e.editingAllowed = false;
  bool cancelled = false;
  MarkPosition("Blockanfang", m.start, cancelled);
  if (!cancelled) {
    MarkPosition("Blockende", m.end, cancelled);
    if (!cancelled && mode == 3) MarkPosition("Neue Position", m.newPosition, cancelled);
  }
  e.editingAllowed = true;
  m.cancelled = cancelled;
  return m;
}

bool BlockAccepted(const BlockMarks& m) {
  if (m.cancelled) return false;
  if (m.start.lineNo != m.end.lineNo) return m.start.lineNo < m.end.lineNo;
  return m.start.column < m.end.column;
}

EditorText CopyBlock(const BlockMark& start, const BlockMark& end) {
  std::string_view first = LineText(start.line);
  if (start.line == end.line) return NewLine(Slice(first, start.column, end.column), nullptr);
  LineNode* head = NewLine(From(first, start.column), nullptr);
  LineNode* last = head;
  for (LineNode* n = start.line->next; n != nullptr && n != end.line; n = n->next) {
    if (FreeMemory() > MemoryFloor) last = NewLine(LineText(n), last);
  }
  NewLine(Slice(LineText(end.line), 1, end.column), last);
  return head;
}

std::string BlockBytes(const BlockMark& start, const BlockMark& end) {
  // The block as a text of its own, written in the format of the file it comes from
  // (without that file's tail).
  TextFormat format = Editor().fileFormat;
  format.tail.clear();
  std::string_view first = LineText(start.line);
  if (start.line == end.line) return FormatLine(Slice(first, start.column, end.column), format);
  std::string out = FormatLine(From(first, start.column), format);
  out.append(platform::LineEndBytes(LineEndAfter(start.line, format)));
  for (LineNode* n = start.line->next; n != nullptr && n != end.line; n = n->next) {
    out.append(FormatLine(LineText(n), format));
    out.append(platform::LineEndBytes(LineEndAfter(n, format)));
  }
  out.append(FormatLine(Slice(LineText(end.line), 1, end.column), format));
  return out;
}

void InsertLines(EditorText list, bool redraw) {
  EditorState& e = Editor();
  if (list == nullptr) return;
  PadLine();
  std::string& b = e.lineBuffer;
  size_t at = size_t(e.cursorColumn - 1);
  e.changed = true;
  if (list->next == nullptr) {
    b.insert(at, LineText(list));
    b = Cut(b);
    DisposeLines(list);
    DrawLine(b, e.cursorColumn, e.cursorRow);
    return;
  }
  LineNode* after = e.currentLine->next;
  LineNode* second = list->next;
  LineNode* last = LastLine(list);
  e.currentLine->next = second;
  second->prev = e.currentLine;
  std::string tail = b.substr(at);
  b.resize(at);
  b = Cut(b + std::string(LineText(list)));
  last->next = after;
  if (after != nullptr) after->prev = last;
  SetLineText(last, Cut(std::string(LineText(last)) + tail));
  list->next = nullptr;
  DisposeLines(list);
  if (redraw) {
    CommitLine();
    RedrawFrom(e.currentLine, e.cursorRow);
  }
}

void DeleteBlock() {
  EditorState& e = Editor();
  BlockMarks m = MarkBlock(2);
  if (BlockAccepted(m)) {
    e.changed = true;
    if (m.start.line == m.end.line) {
      std::string& b = e.lineBuffer;
      size_t a = std::min(size_t(m.start.column - 1), b.size());
      size_t z = std::min(size_t(m.end.column - 1), b.size());
      b.erase(a, z - a);
      e.cursorColumn = m.start.column;
      DrawLine(b, e.cursorColumn, e.cursorRow);
    } else {
      LineNode* start = m.start.line;
      LineNode* end = m.end.line;
      SetLineText(start, Cut(Slice(LineText(start), 1, m.start.column) +
                             From(LineText(end), m.end.column)));
      SetLineEnd(start, LineEndOf(end));  // the line end after the block's last line stays
      LineNode* doomed = start->next;
      LineNode* after = end->next;
      start->next = after;
      if (after != nullptr) after->prev = start;
      end->next = nullptr;
      doomed->prev = nullptr;
      DisposeLines(doomed);
      e.currentLine = start;
      e.cursorLineNo = m.start.lineNo;
      e.cursorColumn = m.start.column;
      e.cursorRow = m.start.row;
      InitView();
    }
  }
  RestorePromptRow();
}

void CopyBlockCommand() {
  BlockMarks m = MarkBlock(3);
  if (BlockAccepted(m)) InsertLines(CopyBlock(m.start, m.end));
  RestorePromptRow();
}

void MoveBlock() {
  EditorState& e = Editor();
  BlockMarks m = MarkBlock(3);
  const bool multi = m.start.lineNo != m.end.lineNo;
  if (!BlockAccepted(m) || (multi && m.newPosition.lineNo >= m.start.lineNo &&
                            m.newPosition.lineNo <= m.end.lineNo)) {
    RestorePromptRow();
    return;
  }
  LineNode* start = m.start.line;
  LineNode* end = m.end.line;
  const int sc = m.start.column;
  const int ec = m.end.column;
  std::string startText(LineText(start));
  std::string endText(LineText(end));
  std::string remaining = Cut(Slice(startText, 1, sc) + From(endText, ec));
  EditorText list = nullptr;
  if (!multi) {
    list = NewLine(Slice(startText, sc, ec), nullptr);
    SetLineText(start, remaining);
    if (e.currentLine == start) {
      // The new position counted in the line as it was; the block has left it. A
      // position inside the block or at its end puts the text back where it was.
      if (e.cursorColumn >= ec) {
        e.cursorColumn -= ec - sc;
      } else if (e.cursorColumn > sc) {
        e.cursorColumn = sc;
      }
    }
  } else {
    LineNode* between = start->next;
    LineNode* after = end->next;
    SetLineText(end, Slice(endText, 1, ec));
    SetLineText(start, remaining);
    start->next = after;
    if (after != nullptr) after->prev = start;
    end->next = nullptr;
    list = NewLine(From(startText, sc), nullptr);
    list->next = between;
    between->prev = list;
  }
  e.lineBuffer = std::string(LineText(e.currentLine));
  InsertLines(list, false);
  CommitLine();
  if (e.cursorLineNo > m.end.lineNo) {
    uint32_t d = m.end.lineNo - m.start.lineNo;
    e.cursorLineNo -= d;
    if (d < uint32_t(e.cursorRow)) {
      e.cursorRow -= int(d);
    } else {
      e.cursorRow = 1;
    }
  }
  InitView();
  RestorePromptRow();
}

std::string ReadFileName() {
  std::string name = platform::ReadConsoleLine(40);
  if (platform::WhereY() != 2) RedrawFrom(TopLine(), 1);
  return name;
}

void WriteBlock() {
  BlockMarks m = MarkBlock(2);
  if (BlockAccepted(m)) {
    PromptRow("Datei zum Schreiben: ");
    std::string name = ReadFileName();
    const std::string path = platform::Cp437ToUtf8(name);
    if (!name.empty() && (!platform::FileExists(path) || OverwriteConfirmed())) {
      std::string error;
      if (!platform::SaveFile(path, BlockBytes(m.start, m.end), error)) {
        ShowFileError(error);
      }
    }
  }
  RestorePromptRow();
}

void ReadBlock() {
  CommitLine();
  for (;;) {
    PromptRow("Datei zum Lesen: ");
    std::string name = ReadFileName();
    if (name.empty()) break;
    EditorText list = nullptr;
    TextFormat format;  // the lines come in code page 437 whatever the file's format
    std::string error;
    if (!LoadText(platform::Cp437ToUtf8(name), list, format, error)) {
      ShowFileError(error);
      continue;
    }
    if (list != nullptr) InsertLines(list);
    break;
  }
  RestorePromptRow();
}

}  // namespace editor
