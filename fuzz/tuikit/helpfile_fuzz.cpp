// Help-file reader: any file contents and any keys must show, fail with a message, and
// always leave the window stack and the screen as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "tuikit/helpviewer.h"
#include "tuikit/keys.h"
#include "tuikit/windows.h"

namespace {
void IgnoreScriptEnd() {}
}  // namespace

// Input: one byte n, then n key bytes (mapped to the keys the viewer reacts to), then the
// help file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kKeys[] = {13, 27, 24, 5, 3, 18, 32, '?', 19, 4, 'A', 'e'};
  platform::UseVirtualClock(0);
  platform::InitScreen();
  platform::InitConsole();
  platform::InitKeyboard();
  platform::SetScriptExhaustedHandler(IgnoreScriptEnd);
  tuikit::InitWindows();
  tuikit::InitKeys();
  tuikit::InitHelp();
  size_t n = size > 0 ? data[0] % 24 : 0;
  size_t pos = 1;
  for (size_t i = 0; i < n && pos < size; ++i, ++pos)
    platform::ScriptKey(kKeys[data[pos] % sizeof kKeys]);
  std::string file(reinterpret_cast<const char*>(data) + (pos < size ? pos : size),
                   size - (pos < size ? pos : size));
  tuikit::BindHelpText(file);
  std::string before(reinterpret_cast<const char*>(platform::ScreenCells()), platform::kScreenBytes);
  std::string error;
  bool ok = tuikit::ShowHelp("#Anfang", error);
  if (ok != error.empty()) std::abort();
  if (tuikit::TopWindow() != 0) std::abort();
  if (std::memcmp(before.data(), platform::ScreenCells(), platform::kScreenBytes) != 0) std::abort();
  tuikit::CloseAllWindows();
  return 0;
}
