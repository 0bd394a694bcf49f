// The receive path on a real descriptor: a pseudo-terminal stands in for the serial
// device, a thread on its other side plays the board, and the key loop's side takes
// the bytes out of the ring while they come.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/clock.h"
#include "platform/serial/port.h"
#include "platform/serial/pty.h"
#include "quorbel/boardlink.h"

namespace quorbel {
namespace {

uint8_t Pattern(uint32_t i) { return uint8_t((i * 131u) ^ (i >> 9)); }

struct PtyLink : ::testing::Test {
  platform::PtyPair pair;
  std::unique_ptr<BoardLinkState> link = std::make_unique<BoardLinkState>();
  void SetUp() override {
    platform::UseRealClock();
    std::string error;
    ASSERT_TRUE(platform::PtyCreate(pair, error)) << error;
    InitBoardLink(*link);
    ASSERT_TRUE(platform::BoardLineOpenPath(link->line, pair.slavePath)) << link->line.openError;
    StartReception(*link);
    SetUpUart(*link);
    ASSERT_TRUE(link->threaded);
  }
  void TearDown() override {
    CloseBoardLink(*link);
    platform::PtyClose(pair);
  }
  // The board: writes `total` bytes of the pattern in bursts, pausing between them.
  std::thread Board(uint32_t total, uint32_t burst, int pauseUs) {
    return std::thread([this, total, burst, pauseUs] {
      platform::SerialPort board;
      std::string error;
      if (!platform::SerialOpenFd(board, pair.masterFd, "board", false, error)) return;
      std::string chunk;
      for (uint32_t i = 0; i < total;) {
        chunk.clear();
        for (uint32_t k = 0; k < burst && i < total; ++k, ++i) chunk.push_back(char(Pattern(i)));
        platform::SerialWrite(board, chunk);
        if (pauseUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
      }
      platform::SerialClose(board);
    });
  }
  // Takes `total` bytes from the ring; returns the index of the first wrong byte, or
  // total when all came in order. Gives up after two seconds without a byte.
  uint32_t Consume(uint32_t total) {
    uint32_t got = 0;
    while (got < total) {
      if (!WaitForByte(*link, 2000000)) return got;
      while (ByteReady(*link) && got < total) {
        if (TakeByte(*link) != Pattern(got)) return got;
        ++got;
      }
    }
    return got;
  }
};

TEST_F(PtyLink, OneMegabyteInBurstsArrivesCompleteAndInOrder) {
  constexpr uint32_t kTotal = 1u << 20;
  std::thread board = Board(kTotal, 12000, 200);
  EXPECT_EQ(Consume(kTotal), kTotal);
  board.join();
  EXPECT_FALSE(ByteReady(*link));
  EXPECT_EQ(TakeLinkError(*link), "");
}

TEST_F(PtyLink, MoreThanTheRingWhileTheLoopIsBusyIsNotLost) {
  // The key loop does not look at the ring while four ring sizes arrive: the reader
  // stops taking bytes when the ring is full and the device holds the rest.
  constexpr uint32_t kTotal = 4 * kRxRingSize;
  std::thread board = Board(kTotal, 4096, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(RxRingCount(link->ring), kRxRingSize);
  EXPECT_EQ(Consume(kTotal), kTotal);
  board.join();
}

TEST_F(PtyLink, SendingGoesOutAndTheUartIsSetUp) {
  SendText(*link, "LIST\r");
  platform::SerialPort board;
  std::string error;
  ASSERT_TRUE(platform::SerialOpenFd(board, pair.masterFd, "board", false, error)) << error;
  std::string got;
  const int64_t end = platform::NowUs() + 2000000;
  while (got.size() < 5 && platform::NowUs() < end) {
    platform::UartWaitData(board, 100000);
    platform::SerialReadAvailable(board, got);
  }
  EXPECT_EQ(got, "LIST\r");
  platform::SerialSettings s;
  ASSERT_TRUE(platform::SerialReadBackSettings(link->line.port, s, error)) << error;
  EXPECT_EQ(s.baud, 9600);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.stopBits, 1);
  EXPECT_EQ(s.parity, 'N');
  platform::SerialClose(board);
}

}  // namespace
}  // namespace quorbel
