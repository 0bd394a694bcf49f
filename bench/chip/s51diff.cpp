// The long run of the differential test: `s51diff COUNT WORKERS [FIRST_SEED]` compares
// COUNT random cases (tests/support/chipdiff.h) between the core and s51, WORKERS s51
// processes at once, each on its own share of the seeds. Prints every case that
// differs with its reproducer, then how many were compared; exit status 1 when any
// differed, 2 when s51 failed or is missing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/chipdiff.h"

// `s51diff trace SEED`: the case run for 1, 2, ... of its steps on both, PC and cycles
// side by side, and the differences at the first step where they part.
int Trace(uint64_t seed) {
  chiptest::DiffSession session;
  std::string error;
  if (!chiptest::S51PeerStart(session.peer, error)) {
    fprintf(stderr, "s51diff: %s\n", error.c_str());
    return 2;
  }
  const chiptest::DiffCase k = chiptest::GenerateCase(seed);
  fputs(chiptest::Describe(k).c_str(), stdout);
  for (uint32_t n = 1; n <= k.steps; ++n) {
    chiptest::DiffCase part = k;
    part.steps = n;
    auto c = std::make_unique<chip::Chip>();
    chiptest::LoadCase(*c, part);
    chiptest::RunStats st = chiptest::RunS51Steps(*c, n);
    auto ranges = chiptest::XramRanges(part, *c);
    chiptest::S51Job job;
    job.setup = chiptest::S51Setup(part, n > 1 ? &k : nullptr, nullptr);
    job.steps = n;
    job.xram = ranges;
    std::vector<chiptest::S51Result> results;
    if (!chiptest::S51PeerRun(session.peer, {job}, results, error)) {
      fprintf(stderr, "s51diff: %s\n", error.c_str());
      return 2;
    }
    auto diff = chiptest::Compare(*c, results[0], ranges);
    printf("step %3u: core PC %04X cycles %llu calls %u TCON %02X T2CON %02X in service %u"
           " | s51 PC %04X cycles %llu TCON %02X T2CON %02X%s\n",
           n, c->pc, (unsigned long long)c->cycles, st.calls, chip::SfrRef(*c, chip::kTCON),
           chip::SfrRef(*c, chip::kT2CON), c->inService, results[0].pc,
           (unsigned long long)(results[0].ticks / 12), results[0].sfr[chip::kTCON - 0x80],
           results[0].sfr[chip::kT2CON - 0x80], diff.empty() ? "" : "  <- differs");
    if (!diff.empty()) {
      for (const auto& d : diff) printf("  %s\n", d.c_str());
      break;
    }
  }
  chiptest::S51PeerStop(session.peer);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "trace") return Trace(strtoull(argv[2], nullptr, 10));
  if (argc < 3) {
    fprintf(stderr, "usage: s51diff COUNT WORKERS [FIRST_SEED]\n");
    return 2;
  }
  const uint64_t count = strtoull(argv[1], nullptr, 10);
  const int workers = std::max(1, atoi(argv[2]));
  const uint64_t firstSeed = argc > 3 ? strtoull(argv[3], nullptr, 10) : 1;
  if (!chiptest::S51Available()) {
    fprintf(stderr, "s51diff: s51 not found (Debian package sdcc-ucsim)\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::mutex lock;
  chiptest::DiffTotals all;
  bool failed = false;
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w]() {
      // Worker w takes the seeds in blocks of 10000, every `workers`-th block.
      constexpr uint64_t kBlock = 10000;
      chiptest::DiffSession session;
      std::string error;
      if (!chiptest::S51PeerStart(session.peer, error)) {
        std::lock_guard<std::mutex> g(lock);
        fprintf(stderr, "s51diff: %s\n", error.c_str());
        failed = true;
        return;
      }
      for (uint64_t block = uint64_t(w) * kBlock; block < count; block += uint64_t(workers) * kBlock) {
        chiptest::DiffTotals t;
        std::vector<std::string> report;
        if (!chiptest::RunCases(session, firstSeed + block, std::min(kBlock, count - block), t,
                                report, error)) {
          std::lock_guard<std::mutex> g(lock);
          fprintf(stderr, "s51diff: worker %d: %s\n", w, error.c_str());
          failed = true;
          break;
        }
        std::lock_guard<std::mutex> g(lock);
        for (const auto& r : report) fputs(r.c_str(), stdout);
        all.compared += t.compared;
        all.differing += t.differing;
        all.calls += t.calls;
        all.casesWithCalls += t.casesWithCalls;
        for (int i = 0; i < 256; ++i) all.opcodes[i] += t.opcodes[i];
        fflush(stdout);
      }
      chiptest::S51PeerStop(session.peer);
    });
  }
  for (auto& t : threads) t.join();
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int unseen = 0;
  for (int i = 0; i < 256; ++i) unseen += all.opcodes[i] == 0;
  printf("s51diff: %llu sequences compared in %.1f s with %d workers, %llu differed; "
         "%llu interrupt calls in %llu sequences; %d opcodes never executed\n",
         (unsigned long long)all.compared, secs, workers, (unsigned long long)all.differing,
         (unsigned long long)all.calls, (unsigned long long)all.casesWithCalls, unseen);
  if (failed) return 2;
  return all.differing ? 1 : 0;
}
