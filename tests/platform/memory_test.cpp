// The editor's memory budget: a real figure by default, set by VELKO_MEMORY.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/memory.h"

namespace {

TEST(Memory, FiguresAreReadWithTheirUnit) {
  const struct {
    const char* text;
    bool ok;
    int64_t bytes;
  } cases[] = {
      {"200000", true, 200000}, {"512K", true, 512 << 10}, {"64m", true, int64_t(64) << 20},
      {"1G", true, int64_t(1) << 30}, {"", false, 0}, {"-5", false, 0}, {"12X", false, 0},
      {"1M2", false, 0}, {"99999999999999999999", false, 0}, {"9999999999999G", false, 0},
  };
  for (const auto& c : cases) {
    int64_t got = -1;
    EXPECT_EQ(platform::ParseMemoryFigure(c.text, got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.bytes) << c.text;
    }
  }
}

TEST(Memory, TheDefaultIsRealAndTheEnvironmentSetsAnother) {
  unsetenv("VELKO_MEMORY");
  EXPECT_LE(platform::DefaultMemoryBudget(), platform::kDefaultMemoryBudget);
  EXPECT_GT(platform::DefaultMemoryBudget(), 0);
  setenv("VELKO_MEMORY", "300K", 1);
  platform::InitMemory();
  EXPECT_EQ(platform::AvailableMemory(), 300 << 10);
  setenv("VELKO_MEMORY", "lots", 1);  // unreadable: the default stands
  EXPECT_LE(platform::DefaultMemoryBudget(), platform::kDefaultMemoryBudget);
  unsetenv("VELKO_MEMORY");
  platform::InitMemory();
}

TEST(Memory, AnAddressSpaceLimitLowersTheDefault) {
  pid_t pid = fork();
  if (pid == 0) {
    unsetenv("VELKO_MEMORY");
    struct rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    // 200 MiB of address space: the budget becomes a quarter of it. (Mappings made
    // before stay; the child only reads the limit afterwards.)
    lim.rlim_cur = rlim_t(200) << 20;
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
    _exit(platform::DefaultMemoryBudget() == (int64_t(50) << 20) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "setrlimit refused";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
