#include "editor/undo.h"

#include <algorithm>

#include "editor/editortext.h"
#include "editor/editorview.h"
#include "platform/memory.h"
#include "tuikit/heapstring.h"

namespace editor {
namespace {

constexpr int64_t kStepOverhead = 48;

enum class KeyKind { kNoChange, kInLine, kUndo, kAny };

std::string_view WithoutTrailingBlanks(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

bool SameLine(std::string_view a, std::string_view b) {
  return WithoutTrailingBlanks(a) == WithoutTrailingBlanks(b);
}

// Column of the first character where two lines differ (trailing blanks ignored).
int FirstDifference(std::string_view a, std::string_view b) {
  a = WithoutTrailingBlanks(a);
  b = WithoutTrailingBlanks(b);
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return int(std::min<size_t>(i, kMaxLineLength)) + 1;
}

// The cursor line as CommitLine would store it.
std::string CursorLineText() {
  std::string_view b = WithoutTrailingBlanks(Editor().lineBuffer);
  return std::string(b.substr(0, std::min<size_t>(b.size(), kMaxLineLength)));
}

// The text of a line as it stands (the cursor line from the line buffer).
std::string_view EffectiveText(const LineNode* n, const std::string& cursorLine) {
  return n == Editor().currentLine ? std::string_view(cursorLine) : LineText(n);
}

// Copies the text as it stands for the comparison after the command.
void TakeBefore() {
  UndoState& u = Undo();
  const EditorState& e = Editor();
  const std::string cursorLine = CursorLineText();
  u.beforeBytes.clear();
  u.beforeStarts.clear();
  u.beforeEnds.clear();
  // Sized once: grown by doubling, a text of megabytes would be copied over and over
  // and hold its old buffer and the new one at once.
  size_t lines = 0, bytes = cursorLine.size();
  for (const LineNode* n = *e.text; n != nullptr; n = n->next) {
    ++lines;
    bytes += LineText(n).size();
  }
  u.beforeBytes.reserve(bytes);
  u.beforeStarts.reserve(lines + 1);
  u.beforeEnds.reserve(lines);
  for (const LineNode* n = *e.text; n != nullptr; n = n->next) {
    u.beforeStarts.push_back(u.beforeBytes.size());
    u.beforeBytes.append(EffectiveText(n, cursorLine));
    u.beforeEnds.push_back(LineEndOf(n));
  }
  u.beforeStarts.push_back(u.beforeBytes.size());
  u.haveBefore = true;
}

std::string_view BeforeLine(size_t i) {
  const UndoState& u = Undo();
  return std::string_view(u.beforeBytes).substr(u.beforeStarts[i], u.beforeStarts[i + 1] - u.beforeStarts[i]);
}

const LineNode* NodeNumbered(uint32_t number) {
  const LineNode* n = *Editor().text;
  for (uint32_t i = 1; i < number && n != nullptr; ++i) n = n->next;
  return n;
}

// The text of line `number` as it stands.
std::string LineNumbered(uint32_t number) {
  const EditorState& e = Editor();
  const LineNode* n = NodeNumbered(number);
  if (n == nullptr) return std::string();
  if (n == e.currentLine) return CursorLineText();
  return std::string(LineText(n));
}

KeyKind Classify(uint8_t k) {
  const EditorState& e = Editor();
  const int length = int(e.lineBuffer.size());
  switch (k) {
    case 0x00: case key::kCtrlA: case key::kCtrlC: case key::kCtrlD: case key::kCtrlE:
    case key::kCtrlF: case key::kTab: case key::kCtrlR: case key::kCtrlS: case key::kCtrlV:
    case key::kCtrlW: case key::kCtrlX: case key::kCtrlZ: case key::kEsc:
    case 0x02: case key::kLF: case 0x0F: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
      return KeyKind::kNoChange;
    case key::kCtrlU:
      return KeyKind::kUndo;
    case key::kCtrlG:
    case key::kCtrlT:
      // Behind the end of the line both join the next line.
      return e.cursorColumn <= length ? KeyKind::kInLine : KeyKind::kAny;
    case key::kCtrlH:
      return e.cursorColumn > 1 ? KeyKind::kInLine : KeyKind::kAny;
    case key::kCtrlP:
      return KeyKind::kInLine;
    default:
      return k >= 0x20 ? KeyKind::kInLine : KeyKind::kAny;
  }
}

int64_t StepCost(const UndoStep& s) {
  int64_t cost = kStepOverhead;
  for (const std::string& line : s.oldLines) cost += int64_t(sizeof(LineNode)) + int64_t(line.size()) + 1;
  return cost;
}

void Forget(UndoStep& s) {
  platform::ReleaseMemory(s.cost);
  s.cost = 0;
}

void Clear(std::deque<UndoStep>& steps) {
  for (UndoStep& s : steps) Forget(s);
  steps.clear();
}

void ClearRedo() { Clear(Undo().redo); }

void ClearAll() {
  Clear(Undo().redo);
  Clear(Undo().undo);
}

void DropOldest(std::deque<UndoStep>& steps) {
  Forget(steps.front());
  steps.pop_front();
}

// Charges the step and puts it on the undo list (or the redo list). When the free
// memory would fall below the floor, older history makes room; when even that is not
// enough, the whole history goes, since a history with a gap could not be undone.
void Keep(UndoStep s, bool toRedo) {
  UndoState& u = Undo();
  s.cost = StepCost(s);
  platform::ChargeMemory(s.cost);
  if (toRedo) {
    u.redo.push_back(std::move(s));
  } else {
    u.undo.push_back(std::move(s));
  }
  // The other list gives way first, then the oldest steps of this one.
  std::deque<UndoStep>& mine = toRedo ? u.redo : u.undo;
  std::deque<UndoStep>& other = toRedo ? u.undo : u.redo;
  while (platform::AvailableMemory() < MemoryFloor && (u.undo.size() + u.redo.size()) > 1)
    DropOldest(!other.empty() ? other : mine);
  if (platform::AvailableMemory() < MemoryFloor) ClearAll();
}

// A new change: redo is no longer possible.
void Record(UndoStep s) {
  ClearRedo();
  Keep(std::move(s), false);
}

// Ends the step of the line typed in, whose text is `now` and whose line end is `end`
// (typing leaves it as it was): one step if the text changed.
void CloseOpenLineAs(const std::string& now, platform::LineEnd end) {
  UndoState& u = Undo();
  if (!u.lineOpen) return;
  u.lineOpen = false;
  if (SameLine(u.openBase, now)) return;
  UndoStep s;
  s.first = u.openLineNo;
  s.oldLines.push_back(u.openBase);
  s.oldEnds.push_back(end);
  s.newCount = 1;
  s.column = FirstDifference(u.openBase, now);
  Record(std::move(s));
}

void CloseOpenLine() {
  const UndoState& u = Undo();
  if (!u.lineOpen) return;
  const LineNode* n = NodeNumbered(u.openLineNo);
  CloseOpenLineAs(LineNumbered(u.openLineNo), n != nullptr ? LineEndOf(n) : platform::LineEnd::kAsText);
}

// A line before the command (index `i`) and a line as it stands: the same text and
// the same line end.
bool SameAsBefore(size_t i, const LineNode* n, const std::string& cursorLine) {
  return Undo().beforeEnds[i] == LineEndOf(n) && SameLine(BeforeLine(i), EffectiveText(n, cursorLine));
}

// The step between the text before the command and the text now, if they differ: the
// lines between their common start and their common end.
bool Difference(UndoStep& s) {
  const EditorState& e = Editor();
  const std::string cursorLine = CursorLineText();
  const size_t before = Undo().beforeStarts.size() - 1;
  size_t now = 0;
  const LineNode* last = nullptr;
  for (const LineNode* n = *e.text; n != nullptr; n = n->next) {
    ++now;
    last = n;
  }
  const size_t shorter = std::min(before, now);
  size_t head = 0;
  const LineNode* n = *e.text;
  while (head < shorter && SameAsBefore(head, n, cursorLine)) {
    ++head;
    n = n->next;
  }
  if (head == before && head == now) return false;
  const LineNode* firstNew = n;
  size_t tail = 0;
  for (const LineNode* t = last;
       tail < shorter - head && SameAsBefore(before - 1 - tail, t, cursorLine);
       t = t->prev)
    ++tail;
  s.first = uint32_t(head + 1);
  for (size_t i = head; i < before - tail; ++i) {
    s.oldLines.emplace_back(BeforeLine(i));
    s.oldEnds.push_back(Undo().beforeEnds[i]);
  }
  s.newCount = uint32_t(now - head - tail);
  if (!s.oldLines.empty() && s.newCount > 0)
    s.column = FirstDifference(s.oldLines.front(), EffectiveText(firstNew, cursorLine));
  return true;
}

void ForgetBefore() {
  UndoState& u = Undo();
  u.haveBefore = false;
  u.beforeBytes.clear();
  u.beforeStarts.clear();
  u.beforeEnds.clear();
}

// Replaces the step's lines by its old lines; returns the step that turns it back.
UndoStep Apply(const UndoStep& s) {
  EditorState& e = Editor();
  CommitLine();
  const uint32_t topNo = e.cursorLineNo - uint32_t(e.cursorRow - 1);
  LineNode* before = nullptr;
  LineNode* n = *e.text;
  for (uint32_t i = 1; i < s.first && n != nullptr; ++i) {
    before = n;
    n = n->next;
  }
  UndoStep back;
  back.first = s.first;
  back.newCount = uint32_t(s.oldLines.size());
  back.column = s.column;
  for (uint32_t k = 0; k < s.newCount && n != nullptr; ++k) {
    back.oldLines.emplace_back(LineText(n));
    back.oldEnds.push_back(LineEndOf(n));
    LineNode* next = n->next;
    if (*e.text == n) *e.text = next;
    RemoveLine(n);
    n = next;
  }
  LineNode* at = before;
  for (size_t i = 0; i < s.oldLines.size(); ++i) {
    tuikit::HeapString h = nullptr;
    tuikit::NewHeapString(s.oldLines[i], h);
    if (at == nullptr) {
      InsertLineAfter(at, h);
      at->next = *e.text;
      if (*e.text != nullptr) (*e.text)->prev = at;
      *e.text = at;
    } else {
      InsertLineAfter(at, h);
    }
    SetLineEnd(at, s.oldEnds[i]);
  }
  e.changed = true;
  // The cursor goes to the change: where it begins, or behind the line before lines
  // that were taken out again. A line in view keeps its row; one out of view comes to
  // the middle of the window.
  e.currentLine = nullptr;
  e.cursorLineNo = std::max<uint32_t>(s.first, 1);
  e.cursorColumn = s.column;
  if (s.oldLines.empty() && before != nullptr) {
    e.cursorLineNo = s.first - 1;
    e.cursorColumn = int(WithoutTrailingBlanks(LineText(before)).size()) + 1;
  }
  if (e.cursorLineNo >= topNo && e.cursorLineNo < topNo + uint32_t(e.lastCursorRow)) {
    e.cursorRow = int(e.cursorLineNo - topNo) + 1;
  } else {
    e.cursorRow = int(std::min<uint32_t>(e.cursorLineNo, uint32_t((e.lastCursorRow + 1) / 2)));
  }
  InitView();
  return back;
}

}  // namespace

UndoState& Undo() {
  static UndoState state;
  return state;
}

void StartUndo() {
  EndUndo();
  SetMemoryReclaimer(ReleaseUndoMemory);
}

void EndUndo() {
  SetMemoryReclaimer(nullptr);
  ClearAll();
  UndoState& u = Undo();
  u.lineOpen = false;
  ForgetBefore();
  u.beforeBytes.shrink_to_fit();
  u.beforeStarts.shrink_to_fit();
  u.beforeEnds.shrink_to_fit();
  u.applied = false;
}

void UndoBeforeKey(uint8_t key) {
  UndoState& u = Undo();
  const EditorState& e = Editor();
  if (u.lineOpen && u.openLineNo != e.cursorLineNo) CloseOpenLine();
  u.applied = false;
  switch (Classify(key)) {
    case KeyKind::kNoChange:
    case KeyKind::kUndo:
      break;
    case KeyKind::kInLine:
      if (!u.lineOpen) {
        u.lineOpen = true;
        u.openLineNo = e.cursorLineNo;
        std::string_view stored = LineText(e.currentLine);
        std::string now = CursorLineText();
        u.openBase = SameLine(stored, now) ? std::string(stored) : now;
      }
      break;
    case KeyKind::kAny:
      // ^Q, ^K and ^L ask for the copy themselves when their command changes the text
      // (most of them only move or search, and a copy of a long text takes time).
      if (key != key::kCtrlQ && key != key::kCtrlK && key != key::kCtrlL) TakeBefore();
      break;
  }
}

void UndoBeforeChange() {
  if (!Undo().haveBefore) TakeBefore();
}

void UndoAfterKey() {
  UndoState& u = Undo();
  if (!u.haveBefore) return;
  UndoStep s;
  if (u.applied || !Difference(s)) {
    ForgetBefore();
    return;
  }
  // The typing on the cursor line before this command is a step of its own.
  if (u.lineOpen) {
    const size_t open = size_t(u.openLineNo - 1);
    CloseOpenLineAs(std::string(BeforeLine(open)), u.beforeEnds[open]);
  }
  ForgetBefore();
  Record(std::move(s));
}

namespace {

// Applies the newest step of `from` and keeps the step that turns it back.
void TakeBack(std::deque<UndoStep>& from, bool toRedo) {
  UndoState& u = Undo();
  CloseOpenLine();
  u.applied = true;
  if (from.empty()) return;
  UndoStep s = std::move(from.back());
  from.pop_back();
  Forget(s);
  Keep(Apply(s), toRedo);
}

}  // namespace

void UndoCommand() { TakeBack(Undo().undo, true); }

void RedoCommand() { TakeBack(Undo().redo, false); }

bool ReleaseUndoMemory() {
  UndoState& u = Undo();
  bool dropped = false;
  while (platform::AvailableMemory() < MemoryFloor && !(u.redo.empty() && u.undo.empty())) {
    DropOldest(!u.redo.empty() ? u.redo : u.undo);
    dropped = true;
  }
  return dropped;
}

}  // namespace editor
