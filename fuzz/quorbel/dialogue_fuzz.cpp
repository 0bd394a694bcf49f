// quorbel's key loop and its exchanges with the board, fed an arbitrary mix of keys and
// board output: whatever the board sends (during a LIST capture, a prompt wait, the
// full-screen terminal) and whatever is typed, the run ends and the text stays in shape
// (cursor column 1..78, view row 1..12, the cursor on a kept line, no line longer than
// 78 characters).
//
// The bytes are also split as a text file and, when the first byte is FFh, sent as
// F3's upload does. F1, F2 and F3 are left out of the stream: they open the help file
// and file dialogs, and typed names would make the fuzzer write files.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/serial/port.h"
#include "quorbel/basictext.h"
#include "quorbel/dialogue.h"
#include "quorbel/keyloop.h"
#include "quorbel/quorbelstate.h"
#include "quorbel/startup.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A dialogue that still reads keys once the stream has run out (the full-screen
// terminal, the exit question) gets Esc from the script, which ends the terminal and
// answers "no". A dialogue that kept asking after that would be a hang.
int exhaustedCalls = 0;
void KeysRanOut() { Check(++exhaustedCalls < 100); }

constexpr uint8_t kScans[] = {0x48, 0x50, 0x4B, 0x4D, 0x49, 0x51, 0x47, 0x4F,
                              0x52, 0x53, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43};

void CheckText(const quorbel::BasicText& t) {
  Check(t.curColumn >= 1 && t.curColumn <= quorbel::kLineMax);
  Check(t.viewRow >= 1 && t.viewRow <= quorbel::kViewRows);
  Check(t.curLine >= 0 && t.curLine <= t.lastLine);
  Check(t.curLine >= quorbel::FirstKeptLine(t));
  for (int32_t n = quorbel::FirstKeptLine(t); n <= t.lastLine; ++n)
    Check(quorbel::LineAt(t, n).size() <= size_t(quorbel::kLineMax));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::UseVirtualClock(0);
  platform::InitScreen();
  platform::InitConsole();
  platform::InitKeyboard();
  exhaustedCalls = 0;
  platform::SetScriptExhaustedHandler(KeysRanOut);
  platform::FakeUart fake;
  platform::FakeUartInit(fake);
  auto q = std::make_unique<quorbel::QuorbelState>();
  quorbel::InitQuorbelState(*q);

  // Two bytes a step: the low two bits of the first say what, the second is the value.
  //   0: an ordinary key; 1: an extended key; 2: a byte from the board, arriving
  //   (first >> 2) * 100 us after the previous one; 3: the board ends a line ("\r\n>").
  int64_t at = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint8_t op = data[i], v = data[i + 1];
    switch (op & 3) {
      case 0:
        if (v != 0) platform::ScriptKey(v);
        break;
      case 1:
        platform::ScriptExtended(kScans[v % sizeof kScans]);
        break;
      case 2:
        at += int64_t(op >> 2) * 100;
        platform::FakeBoardSendAt(fake, at, std::string(1, char(v)));
        break;
      default:
        at += 3000;
        platform::FakeBoardSendAt(fake, at, "\r\n>");
        break;
    }
  }

  quorbel::QuorbelOptions options;
  options.fake = &fake;
  options.showStartScreen = false;
  quorbel::StartQuorbel(*q, options);
  // The same bytes as a file for F3's upload when the first byte asks for it: lines of
  // code page 437 bytes never hold a line end or the Ctrl-Z that ends a DOS text file
  // (UTF-8 text may hold the glyphs of those codes: the note is 0Dh).
  const std::string asFile(reinterpret_cast<const char*>(data), size);
  platform::TextKind kind;
  for (const std::string& line : quorbel::SplitFileLines(asFile, kind))
    Check(kind.utf8 || line.find_first_of("\r\n\x1a") == std::string::npos);
  if (size > 0 && data[0] == 0xFF) {
    quorbel::SendFileLines(*q, asFile);
    CheckText(q->text);
  }
  for (int passes = 0; passes < 1000000; ++passes) {
    const bool busy = quorbel::KeyLoopPass(*q);
    CheckText(q->text);
    if (q->exitConfirmed) break;
    if (busy) continue;
    if (platform::ScriptKeysLeft() == 0 && fake.toPc.empty() && !q->presentDue &&
        !platform::KeyPressed())
      break;
    quorbel::IdleWait(*q);
  }
  quorbel::EndQuorbel(*q);
  platform::UseRealClock();
  return 0;
}
