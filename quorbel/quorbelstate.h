// The one state record of quorbel: port choice, colour switch, the text being edited,
// the board link and the exchange state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial/port.h"
#include "quorbel/basictext.h"
#include "quorbel/boardlink.h"

namespace quorbel {

// UART base addresses of the four COM ports.
constexpr uint16_t kCom1 = 0x3F8, kCom2 = 0x2F8, kCom3 = 0x3E8, kCom4 = 0x2E8;
constexpr int kEditorWindow = 1;
constexpr int kOutputWindow = 2;
// Attributes of the screen.
constexpr uint8_t kScreenAttr = 0x1F;  // white on blue
constexpr uint8_t kEndAttr = 0x07;

struct QuorbelState {
  int comNumber = 2;           // 1..4
  uint16_t comPort = kCom2;    // base address of the chosen UART
  int irq = 3;                 // interrupt line of that UART
  bool colour = true;          // "M" turns it off
  std::string helpName = "QUORBEL.HLP";
  BasicText text;
  BoardLinkState link;
  uint8_t lastReceived = 0;    // the last byte taken from the board, whoever took it
  // A line end went to the interpreter and its prompt (">" at a line start) has not come
  // back yet: it is still working on the line, and drops what it is sent meanwhile.
  bool answerDue = false;
  bool heardSinceLineEnd = false;  // a byte came since that line end (the board is alive)
  bool heardEver = false;          // the board has sent anything at all
  int64_t lineEndUs = 0;           // when that line end went out
  bool exitConfirmed = false;
  int64_t lastPresentUs = 0;   // when the screen was last shown (key loop)
  bool presentDue = false;     // board output was shown since then
};

// Fresh record: COM2, colour, empty text, closed link.
void InitQuorbelState(QuorbelState& q);

// How the program reaches its board. Tests hand in a fake UART or a descriptor; the
// program uses the COM number of its command line.
struct QuorbelOptions {
  std::vector<std::string> args;     // command-line parameters (without the program name)
  platform::FakeUart* fake = nullptr;  // board on a fake UART (tests)
  int fd = -1;                       // board on this descriptor (tests over a pty)
  bool showStartScreen = true;       // false: no start screen wait (benchmarks)
};

}  // namespace quorbel
