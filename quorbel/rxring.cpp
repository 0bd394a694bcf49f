/*
 * Hands bytes between two threads without a lock. Each side loads its own counter relaxed and
 * publishes the new value with release only after it is done with the slot.
 */
#include "quorbel/rxring.h"

namespace quorbel {

void InitRxRing(RxRing& ring) {
  ring.head.store(0, std::memory_order_relaxed);
  ring.tail.store(0, std::memory_order_relaxed);
}

uint32_t RxRingCount(const RxRing& ring) {
  const uint32_t head = ring.head.load(std::memory_order_acquire);
  const uint32_t tail = ring.tail.load(std::memory_order_acquire);
  // Unsigned subtraction survives the wrap of the counters: head 5 and tail 4294967290 give 11
  // waiting bytes.
  return head - tail;
}

uint32_t RxRingFree(const RxRing& ring) { return kRxRingSize - RxRingCount(ring); }

bool RxRingPush(RxRing& ring, uint8_t byte) {
  const uint32_t head = ring.head.load(std::memory_order_relaxed);
  // Acquire pairs with the release in TakeByte: the slot is free once tail passed it.
  const uint32_t tail = ring.tail.load(std::memory_order_acquire);
  if (head - tail >= kRxRingSize) return false;
  // 16384 divides 2^32, so the slot index runs on without a jump when the counter wraps.
  ring.bytes[head % kRxRingSize] = byte;
  ring.head.store(head + 1, std::memory_order_release);
  return true;
}

bool ByteReady(const RxRing& ring) {
  const uint32_t head = ring.head.load(std::memory_order_acquire);
  return head != ring.tail.load(std::memory_order_relaxed);
}

uint8_t TakeByte(RxRing& ring) {
  const uint32_t tail = ring.tail.load(std::memory_order_relaxed);
  const uint8_t byte = ring.bytes[tail % kRxRingSize];
  ring.tail.store(tail + 1, std::memory_order_release);
  return byte;
}

}  // namespace quorbel
