// A quorbel on the virtual screen with scripted keys and a scripted board on the fake
// UART, plus a small BASIC-52 board model for the exchanges.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "platform/process.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/serial/port.h"
#include "quorbel/keyloop.h"
#include "quorbel/quorbelstate.h"
#include "quorbel/startup.h"

namespace quorbel::testing {

constexpr int64_t kByteUs = 1042;  // one byte at 9600 baud

// A board that behaves like the BASIC-52 interpreter as far as quorbel relies on it:
// every byte is echoed, a line is answered with CR LF and ">", numbered lines are
// stored, LIST prints them followed by "READY" and ">", NEW clears them.
struct BasicBoard {
  std::string line;
  std::vector<std::string> program;
  bool silent = false;  // answers nothing at all
  int ctrlC = 0;
  int64_t answerUs = kByteUs;  // how long after the CR a line is answered
};

inline void AttachBasicBoard(platform::FakeUart& fake, BasicBoard& board) {
  fake.onPcByte = [&board](platform::FakeUart& f, uint8_t b) {
    if (board.silent) return;
    if (b == 3) {
      board.ctrlC++;
      return;
    }
    if (b != 13) {
      board.line.push_back(char(b));
      platform::FakeBoardSend(f, std::string(1, char(b)), kByteUs);
      return;
    }
    std::string reply = "\r\n";
    const std::string cmd = board.line;
    board.line.clear();
    if (!cmd.empty() && cmd[0] >= '0' && cmd[0] <= '9') {
      board.program.push_back(cmd);
    } else if (cmd == "LIST") {
      for (const std::string& l : board.program) reply += l + "\r\n";
      reply += "READY\r\n";
    } else if (cmd == "NEW") {
      board.program.clear();
    }
    reply += ">";
    platform::FakeBoardSend(f, reply, board.answerUs);
  };
}

inline void KeysRanOut() { ADD_FAILURE() << "the program read more keys than the test gave"; }

struct QuorbelTest : ::testing::Test {
  platform::FakeUart fake;
  BasicBoard board;
  std::unique_ptr<QuorbelState> q;
  bool started = false;
  std::string oldDir;
  std::filesystem::path tempDir;

  void SetUp() override {
    platform::UseVirtualClock(0);
    platform::InitScreen();
    platform::InitConsole();
    platform::InitKeyboard();
    platform::SetScriptExhaustedHandler(KeysRanOut);
    platform::FakeUartInit(fake);
    q = std::make_unique<QuorbelState>();
    InitQuorbelState(*q);
  }

  void TearDown() override {
    if (started) EndQuorbel(*q);
    if (!oldDir.empty()) {
      std::string error;
      platform::SetCurrentDir(oldDir, error);
      std::error_code ec;
      std::filesystem::remove_all(tempDir, ec);
    }
    platform::UseRealClock();
  }

  // Runs the start-up; a key ends the start screen at once unless `waitOut`.
  void Start(const std::vector<std::string>& args = {}, bool waitOut = false) {
    if (!waitOut) platform::ScriptKey(' ');
    QuorbelOptions options;
    options.args = args;
    options.fake = &fake;
    StartQuorbel(*q, options);
    started = true;
  }

  // Runs the key loop until the scripted keys are used up and the board is quiet.
  void Run() {
    for (;;) {
      const bool busy = KeyLoopPass(*q);
      if (q->exitConfirmed) return;
      if (busy) continue;
      if (platform::ScriptKeysLeft() == 0 && fake.toPc.empty() && !q->presentDue &&
          !platform::KeyPressed())
        return;
      IdleWait(*q);
    }
  }

  void Type(const std::string& text) { platform::ScriptText(text); }
  void Key(uint8_t scan, int times = 1) {
    for (int i = 0; i < times; ++i) platform::ScriptExtended(scan);
  }

  // Interior row r (1..12) of the editor window, 78 characters.
  static std::string EditorRow(int r) { return platform::ScreenText(2, 1 + r, 78); }
  // Interior row r (1..8) of the output window.
  static std::string OutputRow(int r) { return platform::ScreenText(2, 15 + r, 78); }
  // The output window's rows back to back, so a message wrapped over rows reads whole.
  static std::string OutputJoined() {
    std::string all;
    for (int r = 1; r <= 8; ++r) all += OutputRow(r);
    return all;
  }
  static std::string Padded(const std::string& s, size_t n = 78) {
    return s + std::string(n > s.size() ? n - s.size() : 0, ' ');
  }

  // A fresh directory as the current one.
  void InTempDir() {
    oldDir = platform::GetCurrentDir();
    // mkdtemp: runs of the suite may share TMPDIR.
    std::string error;
    tempDir = platform::MakePrivateFolder("vk-quorbel-", error);
    ASSERT_FALSE(tempDir.empty()) << error;
    ASSERT_TRUE(platform::SetCurrentDir(tempDir.string(), error)) << error;
  }

  static std::string ReadFile(const std::string& name) {
    std::string bytes, error;
    EXPECT_TRUE(platform::ReadFileBytes(name, bytes, error)) << error;
    return bytes;
  }
};

}  // namespace quorbel::testing
