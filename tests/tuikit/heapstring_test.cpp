#include <gtest/gtest.h>

#include "tuikit/heapstring.h"

#include <random>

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
      {"mov", "x MOV", 1, true, 3},  // a lower-case first letter finds its upper case
      {"`b", "@B`b", 1, true, 3},    // 60h is no letter: it does not fold to 40h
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

// Strings made where their bytes lie: each reads as its piece, the byte before it holds
// the length, and the block's memory goes with the last string of a closed block,
// whichever order they are disposed in and whatever ordinary strings lie between.
// The search against the plain position-by-position comparison it replaces, on random
// texts of letters in both cases and the bytes beside them (@ [ ` {, an umlaut).
TEST(FindText, AgreesWithComparingAtEveryPosition) {
  auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
  auto reference = [&](const std::string& p, const std::string& t, int start, bool ic) {
    if (start < 1) start = 1;
    for (int pos = start; pos <= int(t.size()) - int(p.size()) + 1; ++pos) {
      bool same = true;
      for (size_t i = 0; i < p.size() && same; ++i)
        same = ic ? fold(p[i]) == fold(t[size_t(pos) - 1 + i]) : p[i] == t[size_t(pos) - 1 + i];
      if (same) return pos;
    }
    return 0;
  };
  const char alphabet[] = {'a', 'A', 'b', 'B', '@', '[', '`', '{', '\x84', ' '};
  std::mt19937 rng(26);
  auto random = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += alphabet[rng() % sizeof alphabet];
    return s;
  };
  for (int round = 0; round < 5000; ++round) {
    const std::string p = random(int(rng() % 4)), t = random(int(rng() % 12));
    const int start = int(rng() % 14) - 1;
    for (bool ic : {false, true})
      ASSERT_EQ(FindText(p, t, start, ic), reference(p, t, start, ic))
          << "pattern '" << p << "' text '" << t << "' start " << start << " ignoreCase " << ic;
  }
}

TEST(PackedHeapStrings, LiveInTheBlockUntilTheLastOneGoes) {
  InitHeapStrings();
  PackedBlock* block = OpenPackedBlock(std::string("\nalpha\nbe\n\ngamma"));
  const PackedBlock* kept = block;
  HeapString a = PackHeapString(*block, 1, 5);
  HeapString b = PackHeapString(*block, 7, 2);
  HeapString empty = PackHeapString(*block, 10, 0);
  HeapString c = PackHeapString(*block, 11, 5);
  ClosePackedBlock(block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(HeapStringText(a), "alpha");
  EXPECT_EQ(HeapStringText(b), "be");
  EXPECT_EQ(HeapStringLength(empty), 0);
  EXPECT_EQ(HeapStringText(c), "gamma");
  EXPECT_EQ(HeapStrings().blocks, 4);
  EXPECT_EQ(HeapStrings().bytesInUse, 6 + 3 + 1 + 6);
  HeapString other = nullptr;
  NewHeapString("heap", other);

  const HeapString order[] = {c, a, other, empty};
  for (HeapString h : order) {
    DisposeHeapString(h);
    ASSERT_EQ(HeapStrings().packed.size(), 1u);
    EXPECT_EQ(HeapStrings().packed[0], kept);
  }
  DisposeHeapString(b);
  EXPECT_TRUE(HeapStrings().packed.empty());
  EXPECT_EQ(HeapStrings().blocks, 0);
  EXPECT_EQ(HeapStrings().bytesInUse, 0);
}

TEST(PackedHeapStrings, AnOpenBlockStaysAndAClosedEmptyOneGoesAtOnce) {
  InitHeapStrings();
  PackedBlock* first = OpenPackedBlock(std::string(100, 'x'));
  PackedBlock* second = OpenPackedBlock(std::string(100, 'y'));
  PackedBlock* unused = OpenPackedBlock(std::string());
  EXPECT_EQ(HeapStrings().packed.size(), 3u);
  ClosePackedBlock(unused);
  EXPECT_EQ(HeapStrings().packed.size(), 2u);
  // A block still open survives losing its only string: more may be made in it.
  HeapString y = PackHeapString(*second, 50, 10);
  HeapString x = PackHeapString(*first, 1, 99);
  DisposeHeapString(y);
  EXPECT_EQ(HeapStrings().packed.size(), 2u);
  HeapString y2 = PackHeapString(*second, 20, 3);
  EXPECT_EQ(HeapStringText(y2), "yyy");
  ClosePackedBlock(second);
  ClosePackedBlock(first);
  EXPECT_EQ(HeapStrings().packed.size(), 2u);
  // Each string finds its own block, the one beside it untouched.
  DisposeHeapString(x);
  ASSERT_EQ(HeapStrings().packed.size(), 1u);
  EXPECT_EQ(HeapStringText(y2), "yyy");
  DisposeHeapString(y2);
  EXPECT_TRUE(HeapStrings().packed.empty());
}
