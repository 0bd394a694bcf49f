// A small program on the real terminal for the end-to-end test: framed windows, a menu
// bar, an input field, and a window that shows the code of every key read.
//
//   tkdemo LOG            menu, input field, key echo until "q"; results go to LOG
//   tkdemo LOG HELPFILE   shows topic "#Anfang" of HELPFILE and ends
#include <cstdio>
#include <string>

#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"
#include "tuikit/filepicker.h"
#include "tuikit/helpviewer.h"
#include "tuikit/inputfield.h"
#include "tuikit/keys.h"
#include "tuikit/menus.h"
#include "tuikit/timing.h"
#include "tuikit/windows.h"

namespace {

void Log(FILE* log, const std::string& line) {
  std::fprintf(log, "%s\n", line.c_str());
  std::fflush(log);
}

void Desktop() {
  uint8_t* c = platform::ScreenCells();
  for (int i = 0; i < platform::kScreenBytes; i += 2) {
    c[i] = 0xB0;  // light shade
    c[i + 1] = 0x17;
  }
}

int ShowHelpFile(FILE* log, const std::string& file) {
  tuikit::BindHelpFile(file);
  std::string error;
  if (!tuikit::ShowHelp("#Anfang", error)) {
    tuikit::CloseAllWindows();
    platform::FatalError("tkdemo: " + error, 3);
  }
  Log(log, "help done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tkdemo LOG [HELPFILE]\n");
    return 2;
  }
  FILE* log = std::fopen(argv[1], "w");
  if (!log) {
    std::perror(argv[1]);
    return 2;
  }
  std::string error;
  if (!platform::StartTerminal(error)) {
    std::fprintf(stderr, "tkdemo: %s\n", error.c_str());
    return 2;
  }
  tuikit::InitWindows();
  tuikit::InitCursor();
  tuikit::InitKeys();
  tuikit::InitMenus();
  tuikit::InitFilePicker();
  tuikit::InitInputField();
  tuikit::CalibrateTimer();
  tuikit::SetCursorShape(6, 7);
  Log(log, std::string("monochrome ") + (platform::ScreenIsMonochrome() ? "yes" : "no"));
  Desktop();
  if (argc >= 3) {
    int rc = ShowHelpFile(log, argv[2]);
    tuikit::CloseAllWindows();
    platform::StopTerminal();
    return rc;
  }

  // The menu bar.
  tuikit::WindowStyle bar;
  bar.textAttr = 0x1F;
  bar.frameAttr = 0x1E;
  bar.title = std::string("\x0E") + " Demo " + "\x1B";
  tuikit::OpenStyledWindow(1, 1, 80, 3, bar);
  const std::vector<std::string> items = {"File", "Edit", "Quit"};
  uint16_t sel = 1;
  tuikit::MenuSelect(1, 1, 12, 3, 5, items, 3, sel, false, 0x1F, 0x70, 1);
  Log(log, "menu " + std::to_string(sel));

  // The input field.
  tuikit::OpenTitledWindow(10, 6, 50, 8, " Name ");
  tuikit::SetCursorShape(6, 7);
  platform::WriteText("File: ");
  std::string name = "WORK";
  const uint8_t endKey = tuikit::EditField(name, 20);
  Log(log, "field " + name + " key " + std::to_string(endKey));

  // Key echo: every key as ReadKey delivers it (an extended key as 0 and its scan code).
  tuikit::OpenTitledWindow(10, 10, 70, 22, " Keys ");
  platform::WriteLine("Press keys, q ends");
  for (;;) {
    const platform::KeyStroke key = platform::ReadKey();
    const uint8_t k = key.ch;
    std::string line = std::to_string(k);
    if (k == 0) line += " " + std::to_string(key.scan);
    platform::WriteLine("key " + line);
    Log(log, "key " + line);
    if (k == 'q') break;
  }
  tuikit::CloseAllWindows();
  platform::StopTerminal();
  Log(log, "end");
  std::fclose(log);
  return 0;
}
