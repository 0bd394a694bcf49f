// The memory budget behind the editor's free-memory figure.
//
// The editor keeps a reserve: it stops loading a text, and warns before every key, when
// the largest block the heap could still supply falls below a floor. On this platform
// the heap is practically unlimited, so the figure comes from a budget instead: code that
// allocates in bulk charges what it takes and releases it again, and the budget minus the
// charges is what is "free". By default the budget is so large that the figure never
// drops; tests (and a user who wants a hard limit) set a small one.
#pragma once
#include <cstdint>

namespace platform {

struct MemoryState {
  int64_t budget;  // bytes the program may hold in charged blocks
  int64_t used;    // bytes charged and not yet released
};

// Budget used when nobody sets one: large enough that no text ever reaches it.
constexpr int64_t kUnlimitedMemory = int64_t(1) << 50;

// Fresh state: the large default budget, nothing charged.
void InitMemory();
MemoryState& Memory();

// Sets the budget (negative values count as 0); the charges stay.
void SetMemoryBudget(int64_t bytes);
// Records an allocation of `bytes`, and its release. Releases never drive `used` below 0.
void ChargeMemory(int64_t bytes);
void ReleaseMemory(int64_t bytes);
// Budget minus charges, at least 0.
int64_t AvailableMemory();

}  // namespace platform
