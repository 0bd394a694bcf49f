// Heap strings: immutable texts of at most 255 characters kept in a heap block of exactly
// length + 1 bytes (byte 0 the length, then the characters, any byte value allowed).
// A text is never changed in place: dispose the old one and make a new one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tuikit {

using HeapString = uint8_t*;  // nullptr = none

// Heap strings made where their characters already lie: bytes read whole (a file)
// are handed over as one packed block, and PackHeapString turns a piece of them into a
// heap string without a copy, the byte before the piece becoming its length. Such a
// string is disposed like any other; the block's memory goes with the last of its
// strings.
struct PackedBlock {
  std::string bytes;
  long long live = 0;  // strings made in it and not yet disposed
  bool open = true;    // strings may still be made in it (until ClosePackedBlock)
};

struct HeapStringState {
  long long bytesInUse = 0;  // bytes of all live heap strings
  long long blocks = 0;      // live heap strings
  // Packed blocks with live strings (or still open), ordered by the address of their bytes.
  std::vector<PackedBlock*> packed;
};
void InitHeapStrings();  // zeroes the counters (blocks already made stay valid)
const HeapStringState& HeapStrings();

// Takes the bytes over (no copy) as a new open block. The bytes must not change size
// while it lives.
PackedBlock* OpenPackedBlock(std::string&& bytes);
// A heap string of bytes[at .. at + length) where they are (length <= 255, at >= 1);
// bytes[at - 1] is overwritten with the length, so it must belong to no other string.
HeapString PackHeapString(PackedBlock& block, size_t at, size_t length);
// No more strings are made in the block; without live strings it is freed at once.
// `block` becomes nullptr.
void ClosePackedBlock(PackedBlock*& block);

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
