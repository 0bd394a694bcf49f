#include "editor/editortext.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/files/files.h"
#include "platform/memory.h"

// Under AddressSanitizer every node is its own allocation, so that a node used after
// its release is caught; otherwise nodes come from the pool below.
#if defined(__SANITIZE_ADDRESS__)
#define VK_NODE_PER_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_NODE_PER_ALLOCATION 1
#endif
#endif

namespace editor {
namespace {

constexpr char kEndOfText = 0x1A;

// Line nodes in blocks of kNodesPerBlock: a node costs its 24 bytes and no allocation of
// its own (the heap's bookkeeping would make it 32). Released nodes wait in
// a list for the next ones; the blocks stay for the program's life.
constexpr size_t kNodesPerBlock = 2048;
struct NodePool {
  std::vector<std::unique_ptr<LineNode[]>> blocks;
  size_t usedInLast = kNodesPerBlock;  // nodes handed out of the last block
  LineNode* released = nullptr;        // linked through `next`
};
// Both never destroyed: a text may still be open when the program ends, and nothing
// that runs at its end may find its nodes or their line ends gone.
NodePool& g_nodes = *new NodePool;

// The lines whose own line end is not the text's (LineEndOf).
std::unordered_map<const LineNode*, platform::LineEnd>& g_ownEnds =
    *new std::unordered_map<const LineNode*, platform::LineEnd>;

LineNode* NewNode() {
#ifdef VK_NODE_PER_ALLOCATION
  return new LineNode;
#else
  if (g_nodes.released != nullptr) {
    LineNode* n = g_nodes.released;
    g_nodes.released = n->next;
    *n = LineNode{};
    return n;
  }
  if (g_nodes.usedInLast == kNodesPerBlock) {
    g_nodes.blocks.emplace_back(new LineNode[kNodesPerBlock]);
    g_nodes.usedInLast = 0;
  }
  return &g_nodes.blocks.back()[g_nodes.usedInLast++];
#endif
}

void DeleteNode(LineNode* n) {
  if (!g_ownEnds.empty()) g_ownEnds.erase(n);
#ifdef VK_NODE_PER_ALLOCATION
  delete n;
#else
  *n = LineNode{};
  n->next = g_nodes.released;
  g_nodes.released = n;
#endif
}

size_t FindFrom(const char* p, size_t from, size_t size, char c) {
  if (from >= size) return std::string_view::npos;
  const void* q = std::memchr(p + from, c, size - from);
  return q == nullptr ? std::string_view::npos : size_t(static_cast<const char*>(q) - p);
}

// What a line costs the budget: the node and its heap string of length + 1 bytes.
int64_t LineCost(tuikit::HeapString text) {
  return int64_t(sizeof(LineNode)) + tuikit::HeapStringLength(text) + 1;
}

bool (*g_reclaim)() = nullptr;

}  // namespace

void SetMemoryReclaimer(bool (*reclaim)()) { g_reclaim = reclaim; }

platform::LineEnd LineEndOf(const LineNode* node) {
  if (g_ownEnds.empty()) return platform::LineEnd::kAsText;
  const auto it = g_ownEnds.find(node);
  return it == g_ownEnds.end() ? platform::LineEnd::kAsText : it->second;
}

void SetLineEnd(LineNode* node, platform::LineEnd end) {
  if (end == platform::LineEnd::kAsText) {
    if (!g_ownEnds.empty()) g_ownEnds.erase(node);
  } else {
    g_ownEnds[node] = end;
  }
}

int FreeMemory() {
  if (platform::AvailableMemory() < MemoryFloor && g_reclaim != nullptr) g_reclaim();
  return int(std::min<int64_t>(platform::AvailableMemory(), 32767));
}

void ClearText(EditorText& text) { text = nullptr; }

void ParseText(std::string_view bytes, EditorText& text, TextFormat& format) {
  ParseTextBytes(std::string(bytes), text, format);
}

void ParseTextBytes(std::string&& bytes, EditorText& text, TextFormat& format) {
  ClearText(text);
  format = TextFormat{};
  size_t size = bytes.size();
  const size_t stop = bytes.find(kEndOfText);
  if (stop != std::string::npos) {
    format.tail.assign(bytes, stop, std::string::npos);
    size = stop;
  }
  bool plain = true;
  const platform::TextKind kind = platform::ScanTextKind(std::string_view(bytes.data(), size), &plain);
  format.lineEnd = kind.lineEnd;
  format.utf8 = kind.utf8;
  // UTF-8 of plain ASCII reads as it is; other UTF-8 becomes code page 437 line by line,
  // in place: a character is never longer than its UTF-8.
  const bool convert = kind.utf8 && !plain;
  if (size == 0) return;
  // The lines are made where they lie in the bytes read: each one's length goes into
  // the last byte of the line end before it (PackHeapString). The first line, which has
  // none before it, and the pieces a long line is cut into after its first are copied.
  tuikit::PackedBlock* block = tuikit::OpenPackedBlock(std::move(bytes));
  char* p = block->bytes.data();
  size_t at = 0;
  size_t nextCr = FindFrom(p, 0, size, '\r');
  size_t nextLf = FindFrom(p, 0, size, '\n');
  LineNode* last = nullptr;
  for (bool more = true; more;) {
    if (nextCr != std::string_view::npos && nextCr < at) nextCr = FindFrom(p, at, size, '\r');
    if (nextLf != std::string_view::npos && nextLf < at) nextLf = FindFrom(p, at, size, '\n');
    const size_t end = std::min(nextCr, nextLf);
    platform::LineEnd lineEnd = platform::LineEnd::kAsText;
    size_t next = size;
    if (end == std::string_view::npos) {
      more = false;
    } else if (p[end] == '\n') {
      lineEnd = platform::LineEnd::kLf;
      next = end + 1;
    } else if (end + 1 < size && p[end + 1] == '\n') {
      lineEnd = platform::LineEnd::kCrLf;
      next = end + 2;
    } else {
      lineEnd = platform::LineEnd::kCr;
      next = end + 1;
    }
    const size_t raw = (more ? end : size) - at;
    const size_t chars = convert ? platform::Utf8TextToCp437Into(std::string_view(p + at, raw), p + at)
                                 : raw;
    size_t done = 0;
    do {
      if (FreeMemory() < MemoryFloor) {
        tuikit::ClosePackedBlock(block);
        return;
      }
      const size_t piece = std::min<size_t>(chars - done, kMaxLineLength);
      tuikit::HeapString line = nullptr;
      if (done == 0 && at > 0) {
        line = tuikit::PackHeapString(*block, at, piece);
      } else {
        tuikit::NewHeapString(std::string_view(p + at + done, piece), line);
      }
      done += piece;
      InsertLineAfter(last, line);
      if (text == nullptr) text = last;
      if (done == chars && lineEnd != format.lineEnd) SetLineEnd(last, lineEnd);
    } while (done < chars);
    at = next;
  }
  tuikit::ClosePackedBlock(block);
}

bool LoadText(const std::string& fileName, EditorText& text, TextFormat& format,
              std::string& error) {
  ClearText(text);
  format = TextFormat{};
  std::string bytes;
  // Lines cost more memory than their bytes, so the loading floor stops before what
  // the budget allows is used up: more is never read.
  if (!platform::ReadFileStart(fileName, platform::AvailableMemory(), bytes, error)) return false;
  ParseTextBytes(std::move(bytes), text, format);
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
  const platform::LineEnd own = LineEndOf(node);
  return own != platform::LineEnd::kAsText ? own : format.lineEnd;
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
    DeleteNode(n);
    n = next;
  }
  text = nullptr;
}

void InsertLineAfter(LineNode*& node, tuikit::HeapString text) {
  LineNode* fresh = NewNode();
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
  DeleteNode(node);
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
