#include "platform/memory.h"

namespace platform {

MemoryState& Memory() {
  static MemoryState state{kUnlimitedMemory, 0};
  return state;
}

void InitMemory() { Memory() = MemoryState{kUnlimitedMemory, 0}; }

void SetMemoryBudget(int64_t bytes) { Memory().budget = bytes < 0 ? 0 : bytes; }

void ChargeMemory(int64_t bytes) {
  if (bytes > 0) Memory().used += bytes;
}

void ReleaseMemory(int64_t bytes) {
  MemoryState& m = Memory();
  if (bytes <= 0) return;
  m.used = bytes > m.used ? 0 : m.used - bytes;
}

int64_t AvailableMemory() {
  const MemoryState& m = Memory();
  return m.used >= m.budget ? 0 : m.budget - m.used;
}

}  // namespace platform
