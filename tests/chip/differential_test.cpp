// The core against s51 on random instruction sequences (tests/support/chipdiff.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/chipdiff.h"

namespace {

using namespace chiptest;

TEST(Differential, RandomSequencesAgreeWithS51) {
  if (!S51Available()) GTEST_SKIP() << "s51 (Debian package sdcc-ucsim) is not installed";
  DiffSession session;
  std::string error;
  ASSERT_TRUE(S51PeerStart(session.peer, error)) << error;
  DiffTotals totals;
  std::vector<std::string> report;
  const uint64_t count = getenv("VK_DIFF_COUNT") ? strtoull(getenv("VK_DIFF_COUNT"), nullptr, 10) : 3000;
  ASSERT_TRUE(RunCases(session, 1, count, totals, report, error)) << error;
  S51PeerStop(session.peer);
  EXPECT_EQ(totals.compared, count);
  for (size_t i = 0; i < report.size() && i < 20; ++i) ADD_FAILURE() << report[i];
  EXPECT_EQ(totals.differing, 0u);
}

}  // namespace
