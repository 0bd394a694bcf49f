// The receive ring: bytes from the board in arrival order, filled by the reader that
// runs beside the key loop and emptied by the key loop.
//
// Exactly one writer per counter: the reader advances `head` (after storing the
// byte), the key loop advances `tail` (after taking the byte). No lock is needed.
// The counters run freely and are used modulo the ring size, so the number of waiting
// bytes is head - tail and a full ring is told apart from an empty one. Unlike a ring
// that overwrites its oldest bytes, a full ring refuses the byte; the reader then holds
// it and waits, so nothing that arrived is ever lost.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorbel {

constexpr uint32_t kRxRingSize = 16384;

struct RxRing {
  std::array<uint8_t, kRxRingSize> bytes{};
  std::atomic<uint32_t> head{0};  // written only by the reader
  std::atomic<uint32_t> tail{0};  // written only by the key loop
};

// Empties the ring. Only while no reader runs.
void InitRxRing(RxRing& ring);

// Reader side. Stores one byte; false (and nothing stored) when the ring is full.
bool RxRingPush(RxRing& ring, uint8_t byte);
// Reader side. Room for this many more bytes.
uint32_t RxRingFree(const RxRing& ring);

// Key loop side. True when an unread byte waits.
bool ByteReady(const RxRing& ring);
// Key loop side. The oldest unread byte; call only after ByteReady.
uint8_t TakeByte(RxRing& ring);
// Either side. Number of unread bytes (a snapshot).
uint32_t RxRingCount(const RxRing& ring);

}  // namespace quorbel
