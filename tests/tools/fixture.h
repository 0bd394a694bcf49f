// A tool on the fake UART with a scripted board, on the virtual clock.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/serial/port.h"
#include "boardsim/boards.h"
#include "boardsim/chiprun.h"
#include "firmware/firmware.h"
#include "tools/tools.h"

namespace tooltest {

class ToolFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseVirtualClock(0);
    platform::FakeUartInit(fake);
    tools::SerialLinkInit(link);
    platform::SerialOpenFake(link.line.port, fake, "COM2");
    con.write = [this](const std::string& t) { screen += t; };
    con.message = [this](const std::string& t) { messages += t + "\n"; };
    con.keyPressed = [this] { return ++keyChecks >= keyAfter; };
    con.waitKey = [this] { ++keyWaits; };
    con.flush = [] {};
  }
  void TearDown() override { platform::UseRealClock(); }

  // The board machine of `mode` answers every byte the PC sends; what it answers after
  // working (the interpreter's delays) comes at its time. Every answer reaches the PC
  // replyDelayUs late, as through an adapter's latency.
  void UseBoard(tools::BoardMode mode, const std::vector<uint8_t>& rom = {}) {
    tools::BoardInit(board, mode, rom);
    fake.onPcByte = [this](platform::FakeUart& f, uint8_t b) {
      const int64_t now = platform::NowUs();
      std::string out;
      tools::BoardFeed(board, b, now, out);
      platform::FakeBoardSendAt(f, now + replyDelayUs, out);
      for (const auto& [due, text] : board.basic.later)
        platform::FakeBoardSendAt(f, due + replyDelayUs, text);
      board.basic.later.clear();
    };
  }

  // The reference board's firmware on the core answers instead: each byte reaches its
  // RXD, and what it sends in the next 4 ms (of the board's own time) comes back.
  void UseFirmwareBoard() {
    tools::ChipRunInit(chipBoard, tools::kChipXtalHz);
    std::string error;
    const std::vector<uint8_t> rom(firmware::kImage, firmware::kImage + firmware::kImageSize);
    ASSERT_TRUE(tools::ChipRunBoot(chipBoard, rom, false, true, chipUs, error)) << error;
    fake.onPcByte = [this](platform::FakeUart& f, uint8_t b) {
      tools::ChipRunInput(chipBoard, &b, 1, chipUs);
      std::string out;
      for (int i = 0; i < 8; ++i) {
        chipUs += 500;
        tools::ChipRunService(chipBoard, chipUs);
        out += tools::ChipRunTakeBytes(chipBoard, chipUs);
      }
      platform::FakeBoardSend(f, out, replyDelayUs);
    };
  }

  platform::FakeUart fake;
  tools::ChipRun chipBoard;
  int64_t chipUs = 1'000'000;
  tools::SerialLink link;
  tools::ToolConsole con;
  tools::BoardState board;
  int64_t replyDelayUs = 0;
  std::string screen, messages;
  int keyChecks = 0, keyAfter = 1, keyWaits = 0;
};

// Runs a test body inside a fresh temporary directory.
class TempDir {
 public:
  // A fresh folder of a unique name (mkdtemp), never one another test process uses:
  // tests run as parallel processes, where the same object address and counter repeat.
  TempDir() {
    old_ = std::filesystem::current_path();
    std::string error;
    dir_ = platform::MakePrivateFolder("vk-tools-", error);
    EXPECT_FALSE(dir_.empty()) << error;
    if (!dir_.empty()) std::filesystem::current_path(dir_);
  }
  ~TempDir() {
    std::filesystem::current_path(old_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::filesystem::path path() const { return dir_; }

 private:
  std::filesystem::path old_, dir_;
};

}  // namespace tooltest
