// The frame of velko: its state, start-up, the main menu loop with its pull-downs, the
// exit dialog and the status line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compiledriver.h"
#include "editor/editortext.h"
#include "shell/settings.h"
#include "tuikit/menus.h"
#include "tuikit/windows.h"

namespace shell {

// Low byte of MainState.
enum : uint16_t {
  kStateFile = 1,
  kStateEdit = 2,
  kStateCompile = 3,
  kStateRun = 4,
  kStateTerminal = 5,
  kStateHexedit = 6,
  kStateOptions = 7,
};

struct ShellState {
  Settings settings;
  std::vector<std::string> args;  // command-line parameters (without the program name)

  // Compiler: macro table, code image, ErrorCode, ErrorLine, ErrorText, ImageEnd.
  compiler::CompilerState compiler;

  // Source text and the editor position kept between editor runs.
  editor::EditorText text = nullptr;
  editor::TextFormat textFormat;  // line ends, encoding and tail of the file it came from
  uint16_t cursorColumn = 1, cursorRow = 1;
  uint32_t cursorLineNo = 1;
  // The last editor run could not write the work copy: the compile then reads the text
  // in memory, so it never compiles an older copy.
  bool workCopyFailed = false;

  // Files.
  bool useNamedSource = false;
  std::string sourceName;
  std::string binName;

  // Main loop.
  uint16_t mainState = kStateFile;
  bool openAtOnce = false;
  bool exitRequested = false;
  bool sourceChanged = false;
  bool runMode = false;
  bool downloaded = false;
  uint16_t fileSelection = 1, compileSelection = 1, hexeditSelection = 1,
           optionsSelection = 1;

  uint8_t desktopAttr = 0x17;
  tuikit::WindowStyle shellStyle;
  tuikit::MenuColours shellColours;

  // Messages of the start-up (missing port, table), each shown whole on the bottom
  // rows once the bar is up; tableMessage is the index of the table's one (-1: none),
  // the first portMessages are the port's (gone once the port was opened).
  std::vector<std::string> startMessages;
  int tableMessage = -1;
  int portMessages = 0;
  int startMessageRows = 0;  // rows the messages took when last shown
  // The messages changed while a window covered the desktop: shown again once only
  // the bar is open, so they never draw over a window.
  bool startMessagesStale = false;
  // Banner pause (Delay2Ms units); tests may shorten it.
  uint16_t bannerDelay = 2000;
};

ShellState& Shell();
// Fresh state: settings at their defaults, empty text, cleared image. Releases a text
// the state still held.
void InitShellState(ShellState& s);

// Texts of the menus (fixed-size records: 11 bytes, options 14).
extern const std::vector<std::string> kMainTitles;
extern const std::vector<std::string> kFileItems;
extern const std::vector<std::string> kCompileItems;
extern const std::vector<std::string> kHexeditItems;

// The help file to bind: the name as given when it exists, or, for a bare name not
// found here, the one installed beside the program; "" when neither exists.
std::string ResolveHelpName(const std::string& name);

// Writes the text at the start of row 25 (cleared to its end) without moving the focus.
void ShowStatusLine(const std::string& text);
// Shows the start messages, each whole (wrapped at blanks over as many rows as it
// needs), together on the bottom rows of the desktop; rows used before are cleared.
void ShowStartMessages(ShellState& s);
// Cuts a message into rows of at most `width` characters, at blanks where it can.
std::vector<std::string> WrapRows(const std::string& text, size_t width);
// The macro table loaded: its start message goes (and the rest are shown again).
void ClearTableStartMessage(ShellState& s);
// Takes the port's start-up messages away (the port has been opened since).
void ClearPortStartMessages(ShellState& s);

// Start-up: settings, command line, mouse, banner, help, colours, start file, UART,
// macro table, image, bar window.
// portDevice: the device named by --port for the COM port the command line chose.
void StartUp(ShellState& s, const std::vector<std::string>& args,
             const std::string& portDevice = "");
// One pass of the main loop (the bar, then the chosen state).
void MainLoopPass(ShellState& s);
// Runs the loop until the user quits, then closes the bar and clears the screen.
void MainLoop(ShellState& s);
void ShutDown(ShellState& s);

void FileMenu(ShellState& s);
void CompileMenu(ShellState& s);
void HexeditMenu(ShellState& s);
void ExitDialog(ShellState& s);

// Compiles with the compile window (settings copied into the compiler first).
void CompileWithWindow(ShellState& s);

}  // namespace shell
