#include "editor/commands.h"

#include "editor/blocks.h"
#include "editor/editorview.h"
#include "editor/search.h"
#include "editor/undo.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "tuikit/helpviewer.h"
#include "tuikit/keys.h"

namespace editor {
namespace {

constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF10 = 0x44;

const char* const kInsertWord = "Einf\x81gen";
const char* const kOverwriteWord = "\x9A" "berschreiben";

// The letter a prefix command's second key stands for: letters in either case and
// their control codes all give the upper-case letter.
uint8_t PrefixLetter(uint8_t k) {
  if (k >= 0x01 && k <= 0x1A) return uint8_t(k + 0x40);
  if (k >= 'a' && k <= 'z') return uint8_t(k - 0x20);
  return k;
}

int BufferLength() { return int(Editor().lineBuffer.size()); }

void WriteAt(int x, const char* text) {
  platform::GotoXY(x, 1);
  platform::WriteText(text);
}

// One screen cell of line column `column` in text row `row`, in the colours of DrawLine.
void DrawCell(int column, int row, uint8_t ch) {
  const EditorState& e = Editor();
  int x = e.originX + column - e.hScroll - 1;
  int y = e.originY + row + e.topOffset - 1;
  if (ch < 0x20) {
    platform::PutCell(x, y, uint8_t(ch + 0x40), 0x04);
  } else {
    platform::PutCell(x, y, ch, 0x0B);
  }
}

}  // namespace

bool IsWordChar(uint8_t ch) {
  if (ch >= '0' && ch <= '9') return true;
  if (ch >= 'A' && ch <= 'Z') return true;
  if (ch >= 'a' && ch <= 'z') return true;
  switch (ch) {
    case 0x81: case 0x84: case 0x8E: case 0x94: case 0x99: case 0x9A: case 0xE1:
      return true;
    default:
      return false;
  }
}

void RunCommandLoop() {
  EditorState& e = Editor();
  InitView();
  StartUndo();
  do {
    if (e.statusLine) ShowPosition();
    if (FreeMemory() < MemoryFloor) {
      platform::GotoXY(1, 1);
      platform::WriteChar(0x07);
      platform::WriteText("SpeicherVoll!");
    }
    ApplyHorizontalScroll();
    PlaceCursor();
    const platform::KeyStroke read = tuikit::ReadEditKey();
    e.key = read.ch;
    // A literal character is typed whatever its code: undo takes it as any typed one.
    UndoBeforeKey(read.literal ? uint8_t(' ') : e.key);
    DispatchKey(read);
    UndoAfterKey();
  } while (e.key != key::kEsc);
  CommitLine();
  EndUndo();
}

void DispatchKey(const platform::KeyStroke& read) {
  EditorState& e = Editor();
  uint8_t k = e.key;
  if (read.literal && k != 0) {
    // A character that came as text (pasted or typed as UTF-8) is typed, never taken as
    // the command its code stands for.
    TypeCode(k);
    e.key = 0;
    return;
  }
  switch (k) {
    case 0x00: {
      // An extended key the translator left alone: F1 and F10 are used. Its scan code
      // also waits in the queue as the next code; it goes in every case, so an unknown
      // key does nothing.
      tuikit::ClearPendingKeys();
      const uint8_t scan = read.scan;
      if (scan == kScanF1) {
        CommitLine();
        std::string error;
        if (!tuikit::ShowHelp("#Anfang", error)) {
          e.helpError = error;
          e.key = key::kEsc;
        }
      } else if (scan == kScanF10) {
        e.key = key::kEsc;
      }
      break;
    }
    case key::kCtrlA: WordLeft(); break;
    case key::kCtrlC: PageDown(); break;
    case key::kCtrlD:
      if (e.cursorColumn < kMaxLineLength) e.cursorColumn++;
      break;
    case key::kCtrlE: LineUp(); break;
    case key::kCtrlF: WordRight(); break;
    case key::kCtrlG: DeleteChar(); break;
    case key::kCtrlH: DeleteLeft(); break;
    case key::kTab:
      if (e.cursorColumn < 246) e.cursorColumn = (e.cursorColumn / 8 + 1) * 8;
      break;
    case key::kCtrlK: BlockPrefix(); break;
    case key::kCtrlL: RepeatSearch(); break;
    case key::kEnter: NewLine(); break;
    case key::kCtrlN: SplitLine(true); break;
    case key::kCtrlP: LiteralPrefix(); break;
    case key::kCtrlQ: QuickPrefix(); break;
    case key::kCtrlR: PageUp(); break;
    case key::kCtrlS:
      if (e.cursorColumn > 1) e.cursorColumn--;
      break;
    case key::kCtrlT: DeleteWord(); break;
    case key::kCtrlU: UndoCommand(); break;
    case key::kCtrlV: ToggleOverwrite(); break;
    case key::kCtrlW: ScrollTextDown(); break;
    case key::kCtrlX: LineDown(); break;
    case key::kCtrlY: DeleteLine(); break;
    case key::kCtrlZ: ScrollTextUp(); break;
    case key::kEsc: break;
    default:
      if (k >= 0x20) TypeChar(k);
      break;
  }
}

void QuickPrefix() {
  EditorState& e = Editor();
  if (e.statusLine) WriteAt(1, "^Q");
  e.key = tuikit::ReadEditKey(platform::KeyUse::kCommands).ch;
  switch (PrefixLetter(e.key)) {
    case 'R': GoTextStart(); break;
    case 'C': GoTextEnd(); break;
    case 'E': GoScreenTop(); break;
    case 'X': GoScreenBottom(); break;
    case 'S': e.cursorColumn = 1; break;
    case 'D':
      TrimLine();
      e.cursorColumn = BufferLength() + 1;
      break;
    case 'L':
      if (e.editingAllowed) {
        UndoBeforeChange();
        RestoreLine();
      }
      break;
    case 'U':
      if (e.editingAllowed) RedoCommand();
      break;
    case 'Y':
      if (e.editingAllowed) {
        UndoBeforeChange();
        if (BufferLength() >= e.cursorColumn) e.lineBuffer.resize(size_t(e.cursorColumn - 1));
        DrawLine(e.lineBuffer, e.cursorColumn, e.cursorRow);
      }
      break;
    case 'F':
      if (e.editingAllowed) {
        FindCommand(true);
        e.lastSearchKind = SearchKind::kFind;
      }
      break;
    case 'A':
      if (e.editingAllowed) {
        UndoBeforeChange();
        ReplaceCommand(true);
        e.lastSearchKind = SearchKind::kReplace;
      }
      break;
    default: break;
  }
  if (e.statusLine) WriteAt(1, "  ");
}

void BlockPrefix() {
  EditorState& e = Editor();
  if (e.statusLine) WriteAt(1, "^K");
  e.key = tuikit::ReadEditKey(platform::KeyUse::kCommands).ch;
  switch (PrefixLetter(e.key)) {
    case 'D': case 'X': case 'S': case 'Q': case 'M':
      e.key = key::kEsc;
      break;
    case 'Y': UndoBeforeChange(); DeleteBlock(); break;
    case 'C': UndoBeforeChange(); CopyBlockCommand(); break;
    case 'V': UndoBeforeChange(); MoveBlock(); break;
    case 'W': WriteBlock(); break;
    case 'R': UndoBeforeChange(); ReadBlock(); break;
    default: break;
  }
  if (e.statusLine) WriteAt(1, "  ");
}

void TypeCode(uint8_t code) {
  // LF, CR and ^Z would break the line structure of the text file.
  if (code != key::kLF && code != key::kEnter && code != key::kCtrlZ) TypeChar(code);
}

void LiteralPrefix() {
  EditorState& e = Editor();
  if (e.statusLine) WriteAt(1, "^P");
  // One key gives one character at most. A cursor key that the translator turns into
  // two codes (Home is ^Q ^S) gives its first code; its second code is dropped. A key
  // the translator leaves alone (F1..F12) arrives as 0 with its scan code queued behind:
  // both are dropped and nothing is typed. (A code read from the queue leaves it empty.)
  const uint8_t k = tuikit::ReadEditKey().ch;
  tuikit::ClearPendingKeys();
  uint8_t code = uint8_t(k & 0x1F);
  if (e.statusLine) {
    WriteAt(1, "  ");
    PlaceCursor();
  }
  if (k != 0) TypeCode(code);
  e.key = 0;
}

void RepeatSearch() {
  if (Editor().lastSearchKind == SearchKind::kFind) {
    FindCommand(false);
  } else {
    UndoBeforeChange();
    ReplaceCommand(false);
  }
}

void TypeChar(uint8_t ch) {
  EditorState& e = Editor();
  std::string& b = e.lineBuffer;
  if (BufferLength() == kMaxLineLength && b.back() == ' ') b.pop_back();
  if (BufferLength() >= kMaxLineLength || e.cursorColumn > kMaxLineLength) {
    Bell();
    return;
  }
  PadLine();
  size_t at = size_t(e.cursorColumn - 1);
  if (!e.overwriteMode) {
    b.insert(b.begin() + long(at), char(ch));
    DrawLine(b, e.cursorColumn, e.cursorRow);
  } else {
    if (b.size() <= at) b.resize(at + 1, ' ');
    b[at] = char(ch);
    DrawCell(e.cursorColumn, e.cursorRow, ch);
  }
  e.cursorColumn++;
}

void JoinNextLine() {
  EditorState& e = Editor();
  LineNode* next = e.currentLine->next;
  if (next == nullptr) return;
  if (e.lineBuffer.size() + LineText(next).size() > size_t(kMaxLineLength)) {
    Bell();
    return;
  }
  e.lineBuffer.append(LineText(next));
  DrawLine(e.lineBuffer, e.cursorColumn, e.cursorRow);
  // The joined line ends as the line that came up ended (a mixed file's line end).
  SetLineEnd(e.currentLine, LineEndOf(next));
  RemoveLine(next);
  e.changed = true;
  RedrawFrom(e.currentLine->next, e.cursorRow + 1);
}

void DeleteChar() {
  EditorState& e = Editor();
  if (BufferLength() >= e.cursorColumn) {
    e.lineBuffer.erase(size_t(e.cursorColumn - 1), 1);
    DrawLine(e.lineBuffer, e.cursorColumn, e.cursorRow);
  } else {
    PadLine();
    JoinNextLine();
  }
}

void DeleteLeft() {
  EditorState& e = Editor();
  if (e.cursorColumn > 1) {
    e.cursorColumn--;
    if (BufferLength() >= e.cursorColumn) {
      e.lineBuffer.erase(size_t(e.cursorColumn - 1), 1);
      DrawLine(e.lineBuffer, e.cursorColumn, e.cursorRow);
    }
  } else if (e.currentLine->prev != nullptr) {
    LineUpStep(false);
    e.cursorColumn = BufferLength() + 1;
    JoinNextLine();
  }
}

void SplitLine(bool repeatable) {
  EditorState& e = Editor();
  if (repeatable) e.repeatKey = key::kCtrlN;
  do {
    std::string tail;
    size_t at = size_t(e.cursorColumn - 1);
    if (at < e.lineBuffer.size()) {
      tail = e.lineBuffer.substr(at);
      e.lineBuffer.resize(at);
    }
    while (!tail.empty() && tail.back() == ' ') tail.pop_back();
    tuikit::HeapString h = nullptr;
    tuikit::NewHeapString(tail, h);
    LineNode* n = e.currentLine;
    InsertLineAfter(n, h);
    // The line end that followed the line now follows its tail; the new one between
    // them is the text's own.
    SetLineEnd(n, LineEndOf(e.currentLine));
    SetLineEnd(e.currentLine, platform::LineEnd::kAsText);
    e.changed = true;
    CommitLine();
    RedrawFrom(e.currentLine, e.cursorRow);
  } while (e.key != 0);
  e.repeatKey = 0;
}

void NewLine() {
  EditorState& e = Editor();
  if (!e.overwriteMode) SplitLine(false);
  e.cursorColumn = 1;
  LineDownStep(false);
}

void DeleteWord() {
  EditorState& e = Editor();
  std::string& b = e.lineBuffer;
  if (e.cursorColumn > BufferLength()) {
    PadLine();
    JoinNextLine();
    return;
  }
  size_t start = size_t(e.cursorColumn - 1);
  size_t i = start;
  if (IsWordChar(uint8_t(b[i]))) {
    while (i < b.size() && IsWordChar(uint8_t(b[i]))) ++i;
  } else {
    ++i;
  }
  while (i < b.size() && b[i] == ' ') ++i;
  b.erase(start, i - start);
  DrawLine(b, e.cursorColumn, e.cursorRow);
}

void DeleteLine() {
  EditorState& e = Editor();
  if (e.currentLine->next == nullptr) {
    e.lineBuffer.clear();
    CommitLine();
    DrawLine(e.lineBuffer, e.hScroll + 1, e.cursorRow);
  } else {
    e.repeatKey = key::kCtrlY;
    while (e.key == key::kCtrlY && e.currentLine->next != nullptr) {
      LineNode* victim = e.currentLine;
      LineNode* successor = victim->next;
      bool wasFirst = *e.text == victim;
      RemoveLine(victim);
      e.currentLine = successor;
      if (wasFirst) *e.text = successor;
      e.changed = true;
      RedrawFrom(e.currentLine, e.cursorRow);
    }
    e.repeatKey = 0;
    if (e.key == key::kCtrlY) RedrawFrom(TopLine(), 1);
  }
  e.lineBuffer = std::string(LineText(e.currentLine));
  e.cursorColumn = 1;
}

void RestoreLine() {
  EditorState& e = Editor();
  e.lineBuffer = std::string(LineText(e.currentLine));
  TrimLine();
  DrawLine(e.lineBuffer, e.hScroll + 1, e.cursorRow);
  if (BufferLength() < e.cursorColumn) e.cursorColumn = BufferLength() + 1;
}

void WordRight() {
  EditorState& e = Editor();
  if (e.cursorColumn > BufferLength()) {
    if (e.currentLine->next == nullptr) return;
    LineDownStep(false);
    e.cursorColumn = 1;
    if (BufferLength() > 0 && IsWordChar(uint8_t(e.lineBuffer[0]))) return;
  }
  const std::string& b = e.lineBuffer;
  while (e.cursorColumn <= BufferLength() && IsWordChar(uint8_t(b[size_t(e.cursorColumn - 1)])))
    e.cursorColumn++;
  while (e.cursorColumn <= BufferLength() && !IsWordChar(uint8_t(b[size_t(e.cursorColumn - 1)])))
    e.cursorColumn++;
}

void WordLeft() {
  EditorState& e = Editor();
  int c = e.cursorColumn;
  if (c > BufferLength()) c = BufferLength() + 1;
  --c;
  auto at = [&](int column) { return uint8_t(e.lineBuffer[size_t(column - 1)]); };
  while (c > 0 && !IsWordChar(at(c))) --c;
  if (c == 0) {
    if (e.currentLine->prev != nullptr) {
      LineUpStep(false);
      c = BufferLength();
    }
  } else {
    while (c > 0 && IsWordChar(at(c))) --c;
  }
  e.cursorColumn = c + 1;
}

void ToggleOverwrite() {
  EditorState& e = Editor();
  e.overwriteMode = !e.overwriteMode;
  if (!e.statusLine) return;
  HighVideo();
  WriteAt(26, e.overwriteMode ? kOverwriteWord : kInsertWord);
  platform::ClearToEol();
  NormalVideo();
}

void RestorePromptRow() {
  EditorState& e = Editor();
  if (e.statusLine) {
    ShowStatus();
  } else {
    CommitLine();
    DrawLine(LineText(TopLine()), e.hScroll + 1, 1);
  }
}

}  // namespace editor
