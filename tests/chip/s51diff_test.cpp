// The core against s51 on random instruction sequences (see tests/support/s51diff.h).
#include <gtest/gtest.h>

#include "tests/support/s51diff.h"

namespace {

using namespace chiptest;

// Not on yet: the timer differences of one machine cycle are not classified.
TEST(S51Differential, DISABLED_RandomSequencesAgree) {
  if (!HaveS51()) GTEST_SKIP() << "s51 (Debian package sdcc-ucsim) is not installed";
  int compared = 0;
  for (int batch = 0; batch < 8; ++batch) {
    Image im = MakeImage(uint64_t(batch) * kBlocks, kBlocks, 30);
    std::string error;
    auto ref = RunS51(im, 20000, error);
    ASSERT_FALSE(ref.empty()) << error;
    for (size_t i = 0; i < im.seqs.size(); ++i) {
      auto d = Compare(im.seqs[i], RunCore(im, im.seqs[i]), ref[i]);
      ++compared;
      if (d.empty()) continue;
      std::string all;
      for (size_t k = 0; k < d.size() && k < 12; ++k) all += "\n  " + d[k];
      ADD_FAILURE() << "seed " << im.seqs[i].seed << " ("
                    << (im.seqs[i].kind == SeqKind::kPlain ? "plain" : "interrupts") << ")" << all;
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
