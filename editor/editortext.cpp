#include "editor/editortext.h"

#include <algorithm>

#include "platform/files/files.h"
#include "platform/memory.h"

namespace editor {
namespace {

constexpr char kEndOfText = 0x1A;

// What a line costs the budget: the node and its heap string of length + 1 bytes.
int64_t LineCost(tuikit::HeapString text) {
  return int64_t(sizeof(LineNode)) + tuikit::HeapStringLength(text) + 1;
}

bool (*g_reclaim)() = nullptr;

}  // namespace

void SetMemoryReclaimer(bool (*reclaim)()) { g_reclaim = reclaim; }

int FreeMemory() {
  if (platform::AvailableMemory() < MemoryFloor && g_reclaim != nullptr) g_reclaim();
  return int(std::min<int64_t>(platform::AvailableMemory(), 32767));
}

void ClearText(EditorText& text) { text = nullptr; }

void ParseText(std::string_view bytes, EditorText& text, TextFormat& format) {
  ClearText(text);
  format = TextFormat{};
  const size_t stop = bytes.find(kEndOfText);
  if (stop != std::string_view::npos) {
    format.tail.assign(bytes.substr(stop));
    bytes = bytes.substr(0, stop);
  }
  const std::vector<platform::TextLine> split = platform::SplitTextLines(bytes);
  const platform::TextKind kind = platform::DetectTextKind(bytes, split);
  format.lineEnd = kind.lineEnd;
  format.utf8 = kind.utf8;
  LineNode* last = nullptr;
  for (const platform::TextLine& l : split) {
    const std::string chars =
        format.utf8 ? platform::Utf8TextToCp437(l.bytes) : std::string(l.bytes);
    std::string_view rest = chars;
    do {
      if (FreeMemory() < MemoryFloor) return;
      const std::string_view piece = rest.substr(0, std::min<size_t>(rest.size(), kMaxLineLength));
      rest.remove_prefix(piece.size());
      tuikit::HeapString line = nullptr;
      tuikit::NewHeapString(piece, line);
      InsertLineAfter(last, line);
      if (text == nullptr) text = last;
      if (rest.empty() && l.end != format.lineEnd) last->end = l.end;
    } while (!rest.empty());
  }
}

bool LoadText(const std::string& fileName, EditorText& text, TextFormat& format,
              std::string& error) {
  ClearText(text);
  format = TextFormat{};
  std::string bytes;
  // Lines cost more memory than their bytes, so the loading floor stops before what
  // the budget allows is used up: more is never read.
  if (!platform::ReadFileStart(fileName, platform::AvailableMemory(), bytes, error)) return false;
  ParseText(bytes, text, format);
  return true;
}

std::string FormatText(const LineNode* first, const TextFormat& format) {
  size_t size = format.tail.size();
  for (const LineNode* n = first; n != nullptr; n = n->next) {
    size += size_t(tuikit::HeapStringLength(n->text)) + 2;
  }
  std::string out;
  out.reserve(size);
  for (const LineNode* n = first; n != nullptr; n = n->next) {
    out.append(FormatLine(tuikit::HeapStringView(n->text), format));
    if (n->next != nullptr) out.append(platform::LineEndBytes(LineEndAfter(n, format)));
  }
  out.append(format.tail);
  return out;
}

std::string FormatLine(std::string_view chars, const TextFormat& format) {
  return format.utf8 ? platform::Cp437TextToUtf8(chars) : std::string(chars);
}

platform::LineEnd LineEndAfter(const LineNode* node, const TextFormat& format) {
  return node->end != platform::LineEnd::kAsText ? node->end : format.lineEnd;
}

bool SaveText(const std::string& fileName, const LineNode* first, const TextFormat& format,
              std::string& error) {
  return platform::SaveFile(fileName, FormatText(first, format), error);
}

void DisposeLines(EditorText& text) {
  LineNode* n = text;
  if (n != nullptr && n->prev != nullptr) n->prev->next = nullptr;
  while (n != nullptr) {
    LineNode* next = n->next;
    platform::ReleaseMemory(LineCost(n->text));
    tuikit::DisposeHeapString(n->text);
    delete n;
    n = next;
  }
  text = nullptr;
}

void InsertLineAfter(LineNode*& node, tuikit::HeapString text) {
  LineNode* fresh = new LineNode;
  fresh->text = text;
  platform::ChargeMemory(LineCost(text));
  if (node != nullptr) {
    fresh->prev = node;
    fresh->next = node->next;
    if (node->next != nullptr) node->next->prev = fresh;
    node->next = fresh;
  }
  node = fresh;
}

void RemoveLine(LineNode*& node) {
  if (node == nullptr) return;
  if (node->prev != nullptr) node->prev->next = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  platform::ReleaseMemory(LineCost(node->text));
  tuikit::DisposeHeapString(node->text);
  delete node;
  node = nullptr;
}

void SetLineText(LineNode* node, std::string_view text) {
  if (node == nullptr) return;
  platform::ReleaseMemory(tuikit::HeapStringLength(node->text) + 1);
  tuikit::DisposeHeapString(node->text);
  node->text = nullptr;
  tuikit::NewHeapString(text.substr(0, std::min<size_t>(text.size(), kMaxLineLength)),
                        node->text);
  platform::ChargeMemory(tuikit::HeapStringLength(node->text) + 1);
}

std::string_view LineText(const LineNode* node) {
  return node == nullptr ? std::string_view() : tuikit::HeapStringView(node->text);
}

int CountLines(const LineNode* first) {
  int n = 0;
  for (; first != nullptr; first = first->next) ++n;
  return n;
}

std::vector<std::string> TextLines(const LineNode* first) {
  std::vector<std::string> out;
  for (; first != nullptr; first = first->next) out.emplace_back(LineText(first));
  return out;
}

void MakeText(const std::vector<std::string>& lines, EditorText& text) {
  ClearText(text);
  LineNode* last = nullptr;
  for (const std::string& s : lines) {
    tuikit::HeapString h = nullptr;
    tuikit::NewHeapString(std::string_view(s).substr(0, std::min<size_t>(s.size(), kMaxLineLength)), h);
    InsertLineAfter(last, h);
    if (text == nullptr) text = last;
  }
}

LineNode* LastLine(LineNode* first) {
  if (first == nullptr) return nullptr;
  while (first->next != nullptr) first = first->next;
  return first;
}

}  // namespace editor
