// The editor's command loop fed arbitrary key streams on a small text. Invariants: the
// run ends, the text is never empty, lines stay within 255 characters without CR or ^Z,
// the cursor variables stay in range, the list links are consistent, and every heap
// string and memory charge is released afterwards.
//
// Block-file commands (^K W, ^K R) are taken out of the stream: typed names would make
// the fuzzer write files.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/editortext.h"
#include "editor/editorview.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/memory.h"
#include "platform/terminal/screen.h"
#include "tuikit/heapstring.h"
#include "tuikit/helpviewer.h"
#include "tuikit/keys.h"
#include "tuikit/windows.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// When the stream has run out the script delivers Esc; Enter and ^U first end any
// prompt, question or marking that Esc alone would not end.
void Unwind() {
  platform::PushKey(13, 0);
  platform::PushKey(0x15, 0);
}

uint8_t TranslatedFirstCode(const platform::KeyStroke& k) {
  if (k.ch != 0) return k.ch;
  uint8_t result = 0, followUp = 0;
  tuikit::TranslateScanCode(k.scan, result, followUp);
  return result;
}

bool IsBlockFileLetter(uint8_t code) {
  uint8_t letter = code;
  if (code >= 1 && code <= 26) letter = uint8_t(code + 0x40);
  if (letter >= 'a' && letter <= 'z') letter = uint8_t(letter - 0x20);
  return letter == 'W' || letter == 'R';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  platform::UseVirtualClock(0);
  platform::InitScreen();
  platform::InitConsole();
  platform::InitKeyboard();
  platform::InitMemory();
  tuikit::InitWindows();
  tuikit::InitKeys();
  tuikit::InitHelp();
  tuikit::InitHeapStrings();
  editor::InitEditor();

  // Byte 0: how many of the following bytes make the start text; byte 1: flags; byte 2:
  // start column; byte 3: start line. The rest are keys (0xF0..0xFF: extended keys; with
  // flag 16, 0xEE makes the next byte a literal character, as UTF-8 text brings it).
  size_t textBytes = std::min<size_t>(data[0], size - 4);
  uint8_t flags = data[1];
  std::string start(reinterpret_cast<const char*>(data + 4), textBytes);
  editor::EditorText text = nullptr;
  editor::TextFormat format;
  editor::ParseText(start, text, format);
  if (flags & 1) platform::SetMemoryBudget(platform::Memory().used + 9000);
  editor::Editor().overwriteMode = (flags & 2) != 0;

  static const uint8_t kScans[16] = {0x48, 0x50, 0x4B, 0x4D, 0x49, 0x51, 0x52, 0x53,
                                     0x73, 0x74, 0x47, 0x4F, 0x84, 0x76, 0x77, 0x75};
  std::vector<platform::KeyStroke> keys;
  bool afterBlockPrefix = false;
  for (size_t i = 4 + textBytes; i < size; ++i) {
    platform::KeyStroke k{data[i], 0};
    if (data[i] == 0xEE && (flags & 16) && i + 1 < size && data[i + 1] != 0) {
      k = platform::KeyStroke{data[++i], 0, true};
    } else if (data[i] >= 0xF0 && (flags & 4)) {
      k = platform::KeyStroke{0, kScans[data[i] - 0xF0]};
    }
    // The key after ^K names the block command; a pasted control symbol in between is
    // passed over by the editor, so the letter after it still counts.
    const uint8_t code = TranslatedFirstCode(k);
    const bool passedOver = platform::IsLiteralControl(k);
    if (afterBlockPrefix && !passedOver && IsBlockFileLetter(code)) continue;
    if (!passedOver) afterBlockPrefix = code == 0x0B && !k.literal;
    keys.push_back(k);
  }
  platform::ScriptKeys(keys);
  platform::SetScriptExhaustedHandler(Unwind);

  tuikit::OpenTitledWindow(1, 4, 80, 24, "FUZZ");
  uint16_t column = uint16_t(1 + data[2]);
  uint16_t row = uint16_t(1 + data[3] % 20);
  uint32_t lineNo = uint32_t(1 + data[3]);
  bool statusLine = (flags & 8) == 0;
  editor::EditText(text, column, row, lineNo, 75, 18, statusLine);

  Check(text != nullptr);
  int lines = 0;
  const editor::LineNode* prev = nullptr;
  for (const editor::LineNode* n = text; n != nullptr; n = n->next) {
    Check(n->prev == prev);
    std::string_view line = editor::LineText(n);
    Check(line.size() <= 255);
    Check(line.find('\r') == std::string_view::npos);
    Check(line.find('\x1A') == std::string_view::npos);
    prev = n;
    ++lines;
  }
  Check(column >= 1 && column <= 256);
  int lastCursorRow = statusLine ? 16 : 17;
  Check(row >= 1 && row <= lastCursorRow);
  Check(lineNo >= 1 && lineNo <= uint32_t(lines));
  Check(uint32_t(row) <= lineNo);
  Check(editor::Editor().repeatKey == 0);
  Check(editor::Editor().editingAllowed);

  // The text rows on the screen show the text for the final view. (Without the status
  // line the memory warning stands in text row 1, so that row is skipped then.)
  {
    const editor::EditorState& e = editor::Editor();
    std::vector<std::string> all = editor::TextLines(text);
    int topOffset = statusLine ? 1 : 0;
    size_t top = size_t(lineNo) - size_t(row);
    int firstRow = (!statusLine && editor::FreeMemory() < editor::MemoryFloor) ? 2 : 1;
    for (int t = firstRow; t <= lastCursorRow + 1; ++t) {
      size_t index = top + size_t(t - 1);
      std::string line = index < all.size() ? all[index] : "";
      for (int c = e.hScroll + 1; c <= e.hScroll + 75; ++c) {
        uint8_t ch = size_t(c) <= line.size() ? uint8_t(line[size_t(c) - 1]) : ' ';
        if (ch < 0x20) ch = uint8_t(ch + 0x40);
        Check(platform::CellChar(2 + c - e.hScroll - 1, 5 + topOffset + t - 1) == ch);
      }
    }
  }

  tuikit::CloseAllWindows();
  editor::DisposeLines(text);
  Check(platform::Memory().used == 0);
  Check(tuikit::HeapStrings().blocks == 0);
  return 0;
}
