#include "platform/memory.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool ParseMemoryFigure(const char* text, int64_t& bytes) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0) return false;
  int shift = 0;
  if (*end == 'K' || *end == 'k') shift = 10;
  if (*end == 'M' || *end == 'm') shift = 20;
  if (*end == 'G' || *end == 'g') shift = 30;
  if (shift != 0) ++end;
  if (*end != '\0' || v > (1ULL << (62 - shift))) return false;
  bytes = int64_t(v << shift);
  return true;
}

int64_t DefaultMemoryBudget() {
  int64_t set = 0;
  if (ParseMemoryFigure(std::getenv("VELKO_MEMORY"), set)) return set;
  int64_t budget = kDefaultMemoryBudget;
  struct rlimit lim{};
  if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
      int64_t(lim.rlim_cur / 4) < budget)
    budget = int64_t(lim.rlim_cur / 4);
  return budget;
}

MemoryState& Memory() {
  static MemoryState state{DefaultMemoryBudget(), 0};
  return state;
}

void InitMemory() { Memory() = MemoryState{DefaultMemoryBudget(), 0}; }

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
