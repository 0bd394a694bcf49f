// The memory budget behind the editor's free-memory figure.
//
// The editor keeps a reserve: it stops loading a text, and warns before every key, when
// the largest block the heap could still supply falls below a floor. On this platform
// the heap is practically unlimited, so the figure comes from a budget instead: code that
// allocates in bulk charges what it takes and releases it again, and the budget minus the
// charges is what is "free". The budget is 64 MiB, or a quarter of the address space
// the process may use (RLIMIT_AS) when that is smaller; the environment variable
// VELKO_MEMORY sets another figure (bytes, or with the suffix K, M or G).
#pragma once
#include <cstdint>

namespace platform {

struct MemoryState {
  int64_t budget;  // bytes the program may hold in charged blocks
  int64_t used;    // bytes charged and not yet released
};

// The fixed part of the default budget: far more than any source text needs.
constexpr int64_t kDefaultMemoryBudget = int64_t(64) << 20;

// The budget a fresh state gets: VELKO_MEMORY when it is set and readable, else the
// smaller of kDefaultMemoryBudget and a quarter of RLIMIT_AS.
int64_t DefaultMemoryBudget();
// Reads a figure such as "200000", "512K", "64M" or "1G"; false when it is none.
bool ParseMemoryFigure(const char* text, int64_t& bytes);

// Fresh state: the default budget, nothing charged.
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
