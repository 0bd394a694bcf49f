// The core against s51 on random instruction sequences (tests/support/chipdiff.h).
#include <gtest/gtest.h>

#include <algorithm>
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


// The random sequences keep clear of port writes; these pull INT0 and INT1 low
// themselves in level mode by one-cycle writes and must reach the routines in the same
// cycle as on s51 (a two-cycle write and an edge made this way are rows of the fault
// table: s51 lands the write as the instruction begins and takes an edge at once).
TEST(Differential, AProgramsOwnWriteToTheInterruptPinsAgreesWithS51) {
  if (!S51Available()) GTEST_SKIP() << "s51 (Debian package sdcc-ucsim) is not installed";
  struct Row {
    const char* what;
    std::vector<uint8_t> write;
  } rows[] = {
      {"ANL P3,A", {0x52, 0xB0}},
      {"MOV P3,A", {0xF5, 0xB0}},
      {"CLR P3.2", {0xC2, 0xB2}},
  };
  std::vector<DiffCase> cases;
  std::vector<std::string> names;
  for (const Row& r : rows) {
    for (uint32_t steps = 1; steps <= 6; ++steps) {
      DiffCase k;
      k.base = 0x0100;
      k.vectors.assign(0x33, 0x00);
      // NOP, INC R7, RETI at INT0's vector, NOP, INC R6, RETI at INT1's (the routines
      // of the harness begin with a NOP: see RunS51Steps)
      const uint8_t int0[] = {0x00, 0x0F, 0x32}, int1[] = {0x00, 0x0E, 0x32};
      std::copy(int0, int0 + 3, k.vectors.begin() + 0x03);
      std::copy(int1, int1 + 3, k.vectors.begin() + 0x13);
      k.program = r.write;
      k.program.insert(k.program.end(), {0x00, 0x00, 0x00, 0x00, 0x80, 0xFE});
      k.sfrs = {{0xE0, 0xF3}, {0x88, 0x00}, {0xA8, 0x85}};  // A, TCON (level), IE
      k.steps = steps;
      cases.push_back(k);
      names.push_back(std::string(r.what) + ", " + std::to_string(steps) + " steps");
    }
  }
  S51Peer peer;
  std::string error;
  ASSERT_TRUE(S51PeerStart(peer, error)) << error;
  std::vector<S51Job> jobs;
  const DiffCase* previous = nullptr;
  for (const DiffCase& k : cases) {
    S51Job job;
    job.setup = S51Setup(k, previous, nullptr);
    job.steps = k.steps;
    jobs.push_back(job);
    previous = &k;
  }
  std::vector<S51Result> results;
  ASSERT_TRUE(S51PeerRun(peer, jobs, results, error)) << error;
  S51PeerStop(peer);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(names[i]);
    chip::Chip c;
    LoadCase(c, cases[i]);
    RunS51Steps(c, cases[i].steps);
    for (const std::string& d : Compare(c, results[i], XramRanges(cases[i], c))) ADD_FAILURE() << d;
  }
}

}  // namespace
