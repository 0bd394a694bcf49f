#include <gtest/gtest.h>

#include "tuikit/heapstring.h"

using namespace tuikit;

TEST(HeapString, BlockHoldsExactlyLengthPlusOne) {
  InitHeapStrings();
  HeapString empty = nullptr, full = nullptr, cut = nullptr;
  NewHeapString("", empty);
  EXPECT_EQ(HeapStrings().bytesInUse, 1);
  NewHeapString(std::string(255, 'x'), full);
  EXPECT_EQ(HeapStrings().bytesInUse, 1 + 256);
  NewHeapString(std::string(300, 'y'), cut);  // cut, never rejected
  EXPECT_EQ(HeapStringLength(cut), 255);
  EXPECT_EQ(HeapStrings().bytesInUse, 1 + 256 + 256);
  EXPECT_EQ(full[0], 255);
  DisposeHeapString(empty);
  DisposeHeapString(full);
  DisposeHeapString(cut);
  EXPECT_EQ(HeapStrings().bytesInUse, 0);
  EXPECT_EQ(HeapStrings().blocks, 0);
}

TEST(HeapString, KeepsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 255; ++i) all += char(i);
  HeapString h = nullptr;
  NewHeapString(all, h);
  EXPECT_EQ(HeapStringText(h), all);
  DisposeHeapString(h);
}

TEST(FindText, Cases) {
  struct Row {
    const char* pattern;
    const char* text;
    int start;
    bool ignoreCase;
    int expected;
  };
  const Row rows[] = {
      {"ab", "xxab", 1, false, 3},
      {"ab", "xxab", 4, false, 0},
      {"ab", "xxab", 3, false, 3},
      {"AB", "xab", 1, true, 2},
      {"AB", "xab", 1, false, 0},
      {"\x8E", "\x84", 1, true, 0},  // umlauts are not folded
      {"abcde", "abc", 1, false, 0},
      {"abcde", "abc", -5, false, 0},
      {"aa", "aaaa", 2, false, 2},
      {"aa", "aaaa", 4, false, 0},
      {"", "abc", 2, false, 2},
      {"", "abc", 4, false, 4},
      {"", "abc", 5, false, 0},
      {"[", "{[", 1, true, 2},  // only a-z fold: "[" is not "{"
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FindText(r.pattern, r.text, r.start, r.ignoreCase), r.expected)
        << "pattern '" << r.pattern << "' text '" << r.text << "' start " << r.start;
  }
}

TEST(FindText, AcceptsHeapStrings) {
  HeapString p = nullptr, t = nullptr;
  NewHeapString("LINE", p);
  NewHeapString("first line, second line", t);
  EXPECT_EQ(FindText(HeapStringView(p), HeapStringView(t), 8, true), 20);
  DisposeHeapString(p);
  DisposeHeapString(t);
}
