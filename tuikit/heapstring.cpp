#include "tuikit/heapstring.h"

#include <algorithm>
#include <cstring>

namespace tuikit {
namespace {

// Never destroyed: heap strings live to the program's end (a text still open when the
// program ends is not released), and a string in a packed block is told by this
// record, which must outlast every static destructor.
HeapStringState& g_heap = *new HeapStringState;

uint8_t FoldCase(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

const uint8_t* Start(const PackedBlock* b) { return reinterpret_cast<const uint8_t*>(b->bytes.data()); }

// The live packed block whose bytes hold `p`, or the end of the list.
std::vector<PackedBlock*>::iterator BlockHolding(const uint8_t* p) {
  auto& v = g_heap.packed;
  auto it = std::upper_bound(v.begin(), v.end(), p,
                             [](const uint8_t* q, const PackedBlock* b) { return q < Start(b); });
  if (it == v.begin()) return v.end();
  --it;
  return p < Start(*it) + (*it)->bytes.size() ? it : v.end();
}

void FreeBlock(std::vector<PackedBlock*>::iterator it) {
  delete *it;
  g_heap.packed.erase(it);
}

}  // namespace

void InitHeapStrings() {
  g_heap.bytesInUse = 0;
  g_heap.blocks = 0;
}
const HeapStringState& HeapStrings() { return g_heap; }

PackedBlock* OpenPackedBlock(std::string&& bytes) {
  PackedBlock* b = new PackedBlock;
  b->bytes = std::move(bytes);
  // An empty block would hold no address; it gets one byte so that it has a place.
  if (b->bytes.empty()) b->bytes.push_back('\0');
  auto& v = g_heap.packed;
  v.insert(std::upper_bound(v.begin(), v.end(), b,
                            [](const PackedBlock* x, const PackedBlock* y) { return Start(x) < Start(y); }),
           b);
  return b;
}

HeapString PackHeapString(PackedBlock& block, size_t at, size_t length) {
  uint8_t* ref = reinterpret_cast<uint8_t*>(block.bytes.data()) + at - 1;
  ref[0] = uint8_t(length);
  ++block.live;
  g_heap.bytesInUse += static_cast<long long>(length + 1);
  g_heap.blocks++;
  return ref;
}

void ClosePackedBlock(PackedBlock*& block) {
  if (block == nullptr) return;
  block->open = false;
  if (block->live == 0) {
    auto it = std::find(g_heap.packed.begin(), g_heap.packed.end(), block);
    if (it != g_heap.packed.end()) FreeBlock(it);
  }
  block = nullptr;
}

void NewHeapString(std::string_view text, HeapString& ref) {
  size_t len = text.size() > 255 ? 255 : text.size();
  ref = new uint8_t[len + 1];
  ref[0] = uint8_t(len);
  if (len) std::memcpy(ref + 1, text.data(), len);
  g_heap.bytesInUse += static_cast<long long>(len + 1);
  g_heap.blocks++;
}

void DisposeHeapString(HeapString ref) {
  if (!ref) return;
  g_heap.bytesInUse -= ref[0] + 1;
  g_heap.blocks--;
  if (!g_heap.packed.empty()) {
    auto it = BlockHolding(ref);
    if (it != g_heap.packed.end()) {
      if (--(*it)->live == 0 && !(*it)->open) FreeBlock(it);
      return;
    }
  }
  delete[] ref;
}

int HeapStringLength(HeapString ref) { return ref ? ref[0] : 0; }

std::string_view HeapStringView(HeapString ref) {
  if (!ref) return {};
  return std::string_view(reinterpret_cast<const char*>(ref + 1), ref[0]);
}

std::string HeapStringText(HeapString ref) { return std::string(HeapStringView(ref)); }

int FindText(std::string_view pattern, std::string_view text, int start, bool ignoreCase) {
  int p = int(pattern.size());
  int t = int(text.size());
  int last = t - p + 1;
  if (start < 1) start = 1;
  if (start > last) return 0;
  if (p == 0) return start;
  if (!ignoreCase) {
    // The library's search looks for the first byte with memchr.
    const size_t at = text.find(pattern, size_t(start - 1));
    return at == std::string_view::npos ? 0 : int(at) + 1;
  }
  // Only a position whose byte folds to the pattern's first can match: a letter's two
  // cases, any other byte itself.
  const uint8_t first = FoldCase(uint8_t(pattern[0]));
  const uint8_t other = (first >= 'A' && first <= 'Z') ? uint8_t(first + 32) : first;
  for (int pos = start; pos <= last; ++pos) {
    const uint8_t c = uint8_t(text[pos - 1]);
    if (c != first && c != other) continue;
    int i = 1;
    for (; i < p; ++i) {
      if (FoldCase(uint8_t(pattern[i])) != FoldCase(uint8_t(text[pos - 1 + i]))) break;
    }
    if (i == p) return pos;
  }
  return 0;
}

}  // namespace tuikit
