#include "quorbel/rxring.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace quorbel {
namespace {

TEST(RxRing, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
  auto ring = std::make_unique<RxRing>();
  InitRxRing(*ring);
  EXPECT_FALSE(ByteReady(*ring));
  // Move the counters close to the end of the storage first.
  for (uint32_t i = 0; i < kRxRingSize - 3; ++i) ASSERT_TRUE(RxRingPush(*ring, uint8_t(i)));
  for (uint32_t i = 0; i < kRxRingSize - 3; ++i) ASSERT_EQ(TakeByte(*ring), uint8_t(i));
  EXPECT_FALSE(ByteReady(*ring));

  for (uint32_t i = 0; i < kRxRingSize; ++i) ASSERT_TRUE(RxRingPush(*ring, uint8_t(i * 7)));
  EXPECT_EQ(RxRingCount(*ring), kRxRingSize);
  EXPECT_EQ(RxRingFree(*ring), 0u);
  EXPECT_FALSE(RxRingPush(*ring, 0xEE));  // no overwrite of unread bytes
  for (uint32_t i = 0; i < kRxRingSize; ++i) {
    ASSERT_TRUE(ByteReady(*ring));
    ASSERT_EQ(TakeByte(*ring), uint8_t(i * 7)) << "byte " << i;
  }
  EXPECT_FALSE(ByteReady(*ring));
}

TEST(RxRing, CountersSurviveTheirOwnWrap) {
  auto ring = std::make_unique<RxRing>();
  ring->head.store(0xFFFFFFF0u);
  ring->tail.store(0xFFFFFFF0u);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(RxRingPush(*ring, uint8_t(i)));
  EXPECT_EQ(RxRingCount(*ring), 40u);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(TakeByte(*ring), uint8_t(i));
  EXPECT_FALSE(ByteReady(*ring));
}

// One thread pushes, one takes, with no lock: every byte arrives once, in order.
TEST(RxRing, TwoThreadsPassEveryByteInOrder) {
  auto ring = std::make_unique<RxRing>();
  InitRxRing(*ring);
  constexpr uint32_t kTotal = 4u << 20;
  std::thread writer([&] {
    for (uint32_t i = 0; i < kTotal; ++i) {
      while (!RxRingPush(*ring, uint8_t(i ^ (i >> 8)))) std::this_thread::yield();
    }
  });
  uint32_t got = 0;
  bool inOrder = true;
  while (got < kTotal) {
    if (!ByteReady(*ring)) {
      std::this_thread::yield();
      continue;
    }
    if (TakeByte(*ring) != uint8_t(got ^ (got >> 8))) inOrder = false;
    ++got;
  }
  writer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_FALSE(ByteReady(*ring));
}

}  // namespace
}  // namespace quorbel
