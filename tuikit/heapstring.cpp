#include "tuikit/heapstring.h"

#include <cstring>

namespace tuikit {
namespace {

HeapStringState g_heap;

uint8_t FoldCase(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

}  // namespace

void InitHeapStrings() { g_heap = HeapStringState{}; }
const HeapStringState& HeapStrings() { return g_heap; }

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
  for (int pos = start; pos <= last; ++pos) {
    int i = 0;
    for (; i < p; ++i) {
      uint8_t a = uint8_t(pattern[i]);
      uint8_t b = uint8_t(text[pos - 1 + i]);
      if (ignoreCase) {
        a = FoldCase(a);
        b = FoldCase(b);
      }
      if (a != b) break;
    }
    if (i == p) return pos;
  }
  return 0;
}

}  // namespace tuikit
