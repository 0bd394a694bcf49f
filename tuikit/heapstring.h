// Heap strings: immutable texts of at most 255 characters kept in a heap block of exactly
// length + 1 bytes (byte 0 the length, then the characters, any byte value allowed).
// A text is never changed in place: dispose the old one and make a new one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tuikit {

using HeapString = uint8_t*;  // nullptr = none

struct HeapStringState {
  long long bytesInUse = 0;  // bytes of all live heap strings
  long long blocks = 0;      // live heap strings
};
void InitHeapStrings();  // zeroes the counters (blocks already made stay valid)
const HeapStringState& HeapStrings();

// Makes a heap string of the text (cut to 255 characters) and stores it in `ref`.
void NewHeapString(std::string_view text, HeapString& ref);
// Releases the block (length + 1 bytes, the length read from the block). nullptr is ignored.
void DisposeHeapString(HeapString ref);
int HeapStringLength(HeapString ref);  // 0 for nullptr
// The characters (empty for nullptr).
std::string_view HeapStringView(HeapString ref);
std::string HeapStringText(HeapString ref);

// Position (from 1) of the first occurrence of pattern in text that begins at or after
// start (start >= 1), or 0. With ignoreCase only a-z fold to A-Z; other bytes (umlauts
// included) compare as they are. An empty pattern is found at start when start <= length + 1.
int FindText(std::string_view pattern, std::string_view text, int start, bool ignoreCase);

}  // namespace tuikit
