// Shared set-up of the shell tests: virtual clock, virtual screen, scripted keys, a fake
// UART on the line and a fresh temporary working directory.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/editorview.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/mouse.h"
#include "platform/terminal/screen.h"
#include "platform/serial/port.h"
#include "shell/mouse.h"
#include "shell/serialport.h"
#include "shell/shell.h"
#include "tuikit/filepicker.h"
#include "tuikit/helpviewer.h"
#include "tuikit/inputfield.h"
#include "tuikit/keys.h"
#include "tuikit/menus.h"
#include "tuikit/timing.h"
#include "tuikit/windows.h"

namespace shelltest {

inline std::string ReadFile(const std::string& name) {
  std::string bytes, error;
  platform::ReadFileBytes(name, bytes, error);
  return bytes;
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::string error;
  ASSERT_TRUE(platform::SaveFile(name, bytes, error)) << error;
}

// A macro table with a few macros of the usual kind.
inline const char* kTestTable =
    "ACC 74XX\r\n"
    "NOP 00\r\n"
    "LJMP 02XXXX\r\n"
    "MOVR0 78XX\r\n";

// Screens seen by the keyboard tick while something ran (each different screen once,
// rows joined by newlines), so a test can look at windows that were closed again.
inline std::vector<std::string>& SeenScreens() {
  static std::vector<std::string> screens;
  return screens;
}
inline std::string ScreenNow() {
  std::string all;
  for (int y = 1; y <= 25; ++y) all += platform::ScreenRowText(y) + "\n";
  return all;
}
inline void RecordScreen() {
  std::string now = ScreenNow();
  if (SeenScreens().empty() || SeenScreens().back() != now) SeenScreens().push_back(now);
}
// The first seen screen that contains `text`, or "".
inline std::string SeenWith(const std::string& text, const std::string& also = "") {
  for (const std::string& s : SeenScreens())
    if (s.find(text) != std::string::npos && s.find(also) != std::string::npos) return s;
  return "";
}
// Row y (from 1) of a screen recorded by RecordScreen.
inline std::string RowOf(const std::string& screen, int y) {
  size_t at = static_cast<size_t>(y - 1) * 81;
  return at + 80 <= screen.size() ? screen.substr(at, 80) : std::string();
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseVirtualClock(0);
    platform::InitScreen();
    platform::InitConsole();
    platform::InitKeyboard();
    platform::InitMouse();
    tuikit::InitWindows();
    tuikit::InitCursor();
    tuikit::InitKeys();
    tuikit::InitMenus();
    editor::InitEditor();
    tuikit::InitFilePicker();
    tuikit::InitInputField();
    tuikit::InitHelp();
    tuikit::CalibrateTimer();
    shell::InitMouseState(shell::Mouse());
    shell::InitShellState(shell::Shell());
    platform::FakeUartInit(fake);
    shell::InitSerialPortState(shell::Port());
    shell::UseFakePort(shell::Port(), fake);

    oldDir = platform::GetCurrentDir();
    std::string tmpl = (std::filesystem::temp_directory_path() / "velko-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    ASSERT_NE(made, nullptr);
    dir = made;
    std::string error;
    ASSERT_TRUE(platform::SetCurrentDir(dir, error)) << error;
  }

  void TearDown() override {
    std::string error;
    platform::SetCurrentDir(oldDir, error);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    platform::SetTickHook(nullptr);
    shell::InitShellState(shell::Shell());
    tuikit::CloseAllWindows();
    shell::ClosePort(shell::Port());
    platform::UseRealClock();
  }

  // Records every screen the keyboard tick sees from now on.
  void WatchScreens() {
    SeenScreens().clear();
    platform::SetTickHook(RecordScreen);
  }

  // The shell as start-up leaves it, with the bar window open, without the banner wait.
  void StartShell(const std::vector<std::string>& args = {}) {
    shell::Shell().bannerDelay = 0;
    shell::StartUp(shell::Shell(), args);
  }

  std::string Row(int y) { return platform::ScreenRowText(y); }
  // Row y from column x, length n.
  std::string Text(int x, int y, int n) { return platform::ScreenText(x, y, n); }
  bool ScreenHas(const std::string& text) {
    for (int y = 1; y <= 25; ++y)
      if (Row(y).find(text) != std::string::npos) return true;
    return false;
  }

  platform::FakeUart fake;
  std::string dir;
  std::string oldDir;
};

}  // namespace shelltest
