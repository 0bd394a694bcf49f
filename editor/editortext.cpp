#include "editor/editortext.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/memory.h"

namespace editor {
namespace {

constexpr char kCR = 0x0D;
constexpr char kLF = 0x0A;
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

void ParseText(std::string_view bytes, EditorText& text) {
  ClearText(text);
  size_t end = bytes.find(kEndOfText);
  if (end == std::string_view::npos) end = bytes.size();
  size_t pos = 0;
  bool first = true;
  LineNode* last = nullptr;
  while (pos < end && FreeMemory() >= MemoryFloor) {
    if (first) {
      first = false;
    } else if (bytes[pos] == kCR) {
      ++pos;
      if (pos < end && bytes[pos] == kLF) ++pos;
    }
    size_t stop = pos;
    size_t limit = std::min(end, pos + kMaxLineLength);
    while (stop < limit && bytes[stop] != kCR) ++stop;
    tuikit::HeapString line = nullptr;
    tuikit::NewHeapString(bytes.substr(pos, stop - pos), line);
    InsertLineAfter(last, line);
    if (text == nullptr) text = last;
    pos = stop;
  }
}

bool LoadText(const std::string& fileName, EditorText& text, std::string& error) {
  ClearText(text);
  std::string bytes;
  // Lines cost more memory than their bytes, so the loading floor stops before what
  // the budget allows is used up: more is never read.
  if (!platform::ReadFileStart(fileName, platform::AvailableMemory(), bytes, error)) return false;
  ParseText(bytes, text);
  return true;
}

std::string FormatText(const LineNode* first) {
  size_t size = 0;
  for (const LineNode* n = first; n != nullptr; n = n->next) {
    size += size_t(tuikit::HeapStringLength(n->text)) + 2;
  }
  std::string out;
  out.reserve(size);
  for (const LineNode* n = first; n != nullptr; n = n->next) {
    out.append(tuikit::HeapStringView(n->text));
    if (n->next != nullptr) {
      out.push_back(kCR);
      out.push_back(kLF);
    }
  }
  return out;
}

bool SaveText(const std::string& fileName, const LineNode* first, std::string& error) {
  return platform::SaveFile(fileName, FormatText(first), error);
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
