/*
 * Runs the program from start-up to shut-down around one ShellState. StartUp fills it and opens
 * the bar window, MainLoop repeats MainLoopPass until exitRequested is set, and ShutDown takes
 * down the bar, the mouse and the port. In a pass the bar leaves a state in mainState, and the
 * switch runs its menu or action. The flags sourceChanged and downloaded, together with
 * compiler.errorCode, carry results from one pass to the next and decide whether Run and Terminal
 * compile or download first. Start-up problems are kept as messages, found again by index and
 * count when they are to be removed.
 */
#include "shell/shell.h"

#include <algorithm>

#include "editor/editorview.h"
#include "platform/terminal/console.h"
#include "platform/files/datafiles.h"
#include "platform/files/files.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/serial/port.h"
#include "shell/compilewindow.h"
#include "shell/download.h"
#include "shell/files.h"
#include "shell/hexeditor.h"
#include "shell/mouse.h"
#include "shell/options.h"
#include "shell/pulldown.h"
#include "shell/serialport.h"
#include "shell/terminal.h"
#include "tuikit/filepicker.h"
#include "tuikit/helpviewer.h"
#include "tuikit/inputfield.h"
#include "tuikit/keys.h"
#include "tuikit/timing.h"

namespace shell {

const std::vector<std::string> kMainTitles = {"File", "Edit", "Compile", "Run",
                                              "Terminal", "Hexedit", "Options"};
const std::vector<std::string> kFileItems = {"Load     ", "New      ", "Save     ",
                                             "Help     ", "Quit     "};
const std::vector<std::string> kCompileItems = {"Compile ", "Save     "};
const std::vector<std::string> kHexeditItems = {"Edit     ", "Run      ", "Reset    ",
                                                "Load     ", "Save     "};

// The bar offers all seven titles, Options included, so that the download methods and
// the other settings can be reached.
constexpr int kBarTitles = 7;

ShellState& Shell() {
  static ShellState state;
  return state;
}

void InitShellState(ShellState& s) {
  // The lines are released before text is set to nullptr below; afterwards the state would no
  // longer hold a pointer to them.
  editor::DisposeLines(s.text);
  std::vector<std::string> none;
  // The swap hands the old storage to the local vector, which frees it on return; clear() would
  // keep the capacity.
  s.args.swap(none);
  InitSettings(s.settings);
  compiler::InitCompilerState(s.compiler);
  s.text = nullptr;
  s.textFormat = editor::TextFormat{};
  s.cursorColumn = s.cursorRow = 1;
  s.cursorLineNo = 1;
  s.workCopyFailed = false;
  s.useNamedSource = false;
  s.sourceName.clear();
  s.binName.clear();
  s.mainState = kStateFile;
  s.openAtOnce = s.exitRequested = s.sourceChanged = s.runMode = s.downloaded = false;
  s.fileSelection = s.compileSelection = s.hexeditSelection = s.optionsSelection = 1;
  s.desktopAttr = 0x17;
  s.shellStyle = tuikit::WindowStyle{};
  s.shellColours = tuikit::MenuColours{};
  s.startMessages.clear();
  s.tableMessage = -1;
  s.portMessages = 0;
  s.startMessageRows = 0;
  s.startMessagesStale = false;
  s.bannerDelay = 2000;
}

void ShowStatusLine(const std::string& text) {
  int previous = tuikit::CurrentWindow();
  tuikit::FocusWindow(0);
  platform::GotoXY(1, 25);
  // With at most 79 characters the cursor is still on row 25 when ClearToEol removes what a longer
  // text left there.
  platform::WriteText(text.substr(0, 79));
  platform::ClearToEol();
  tuikit::FocusWindow(previous);
}

namespace {

}  // namespace

std::string ResolveHelpName(const std::string& name) {
  std::string lookedIn;
  return platform::FindDataFile(name, lookedIn);
}

namespace {

// Leaves window 0 focused and attr as the current colour, which the banner text in StartUp is then
// written with.
void ClearScreen(uint8_t attr) {
  tuikit::FocusWindow(0);
  platform::SetTextAttr(attr);
  platform::ClearRegion();
}

// Has to run after InitShellState, which resets both colour sets, and before StartUp opens the bar
// window with shellStyle.
void SetColourSets(ShellState& s) {
  s.shellStyle.textAttr = 0x30;
  s.shellStyle.frameAttr = 0x3E;
  s.shellStyle.frameChars = tuikit::kDefaultFrameChars;
  s.shellStyle.title.clear();
  s.shellColours = {0x17, 0x70, 1};
  if (platform::ScreenIsMonochrome()) {
    s.shellStyle.textAttr = 0x07;
    s.shellColours = {0x07, 0x70, 0};
  }
}

void AddStartMessage(ShellState& s, const std::string& text) {
  s.startMessages.push_back(text);
}

}  // namespace

// Each row takes as much as fits and breaks after the last blank in reach, which stays at the end
// of its row, so the rows joined give the text again. With width 5, "abc def" becomes "abc " and
// "def". An empty text gives no rows. The width must be at least 1, since at 0 the position would
// not advance.
std::vector<std::string> WrapRows(const std::string& text, size_t width) {
  std::vector<std::string> rows;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t len = std::min(width, text.size() - pos);
    if (pos + len < text.size()) {
      size_t blank = text.rfind(' ', pos + len);
      // A blank at pos itself does not count, as it would make a row of nothing but that blank;
      // without a later one the word is cut at the width.
      if (blank != std::string::npos && blank > pos) len = blank - pos + 1;
    }
    rows.push_back(text.substr(pos, len));
    pos += len;
  }
  return rows;
}

namespace {

void ShowHelpTopic(ShellState& s) {
  std::string error;
  if (!tuikit::ShowHelp("#Anfang", error)) {
    // A faulty help file is reported and left; the work in memory is not at stake.
    tuikit::OpenPlainWindow(6, 15, 75, 19);
    platform::WriteLine("* Hilfedatei fehlerhaft:");
    // The window spans columns 6 to 75, so the text is cut to 66 characters to stay on one row.
    platform::WriteText(platform::Utf8ToCp437(error).substr(0, 66));
    (void)platform::ReadKey();
    tuikit::CloseWindow();
  }
}

}  // namespace

void CompileWithWindow(ShellState& s) {
  s.compiler.startPage = s.settings.startPage;
  s.compiler.startAddress = s.settings.startAddress;
  // The compile window gets a view into this string, so it must live until RunCompileWindow has
  // returned. Input that cannot be read is passed as nullopt, which keeps it apart from a source
  // that is merely empty.
  std::string bytes;
  bool readable = CompileInput(s, bytes);
  CompileWindowOptions options;
  options.runMode = s.runMode;
  options.title = ShownName(s.sourceName);
  if (readable)
    RunCompileWindow(s.compiler, std::string_view(bytes), options);
  else
    RunCompileWindow(s.compiler, std::nullopt, options);
  // A positive code leads to the editor at the error, and 0 marks the source as compiled. A
  // negative code does neither: sourceChanged stays as it was, so a changed source is compiled
  // again by the next Run or Terminal.
  if (s.compiler.errorCode > 0)
    EditAtError(s);
  else if (s.compiler.errorCode == 0)
    s.sourceChanged = false;
}

void StartUp(ShellState& s, const std::vector<std::string>& args,
             const std::string& portDevice) {
  // 1. Toolkit and editor start-ups, the timing last.
  tuikit::InitWindows();
  tuikit::InitCursor();
  tuikit::InitKeys();
  tuikit::InitMenus();
  editor::InitEditor();
  tuikit::InitFilePicker();
  tuikit::InitInputField();
  tuikit::CalibrateTimer();

  // 2. Defaults; 3. the command line.
  uint16_t bannerDelay = s.bannerDelay;
  InitShellState(s);
  // InitShellState puts the delay back to 2000, so a value set before StartUp is carried across
  // the reset.
  s.bannerDelay = bannerDelay;
  s.args = args;
  s.desktopAttr = 0x1F;
  // Comes after InitShellState, which would otherwise overwrite the settings filled in here.
  ReadLoaderEnvironment(s.settings);
  CommandLineResult cl = ParseCommandLine(s.settings, args);
  // The parameters must have been read, as they choose the COM number, and the device must be
  // named before ProbePort and EnsurePortOpen look at that port.
  if (!portDevice.empty()) platform::SetComDevice(ComNumberOf(s.settings.comPort), portDevice);
  if (!cl.loneName.empty()) {
    const std::string name = platform::NameToCp437(cl.loneName.substr(0, 60));
    // The literal is split after \x94 because f is a hex digit and would be read as part of the
    // escape.
    AddStartMessage(s, name + " nicht ge\x94" "ffnet: eine Startdatei erst ab zwei Parametern, z. B. velko 2 " + name);
  }
  for (int n : cl.portsSelected) {
    std::string reason;
    if (ProbePort(n, reason)) {
      std::string text = "Schnittstelle COM" + std::to_string(n) + " nicht vorhanden.";
      platform::WriteText(text);
      AddStartMessage(s, text + " (" + platform::Utf8ToCp437(reason) + ")");
      s.portMessages++;
    }
  }

  // 4. Cursor; 5. desktop colour.
  tuikit::SetCursorShape(6, 7);
  tuikit::ShowCursor();
  // The default is softText true and gives 0x17; the parameter "s" clears it, and the 0x1F set
  // earlier stays.
  if (s.settings.softText) s.desktopAttr = 0x17;

  // 6. Mouse adapter on the keyboard's tick.
  InitMouseState(Mouse());
  InstallMouse(Mouse());

  // 7. Banner.
  ClearScreen(s.desktopAttr);
  platform::GotoXY(25, 6);
  platform::WriteText("     Der Makrocompiler VELKO");
  platform::GotoXY(25, 8);
  platform::WriteText("          Version 1.1");
  platform::GotoXY(25, 10);
  platform::WriteText("           M\x84rz 1997");
  platform::WriteLine();
  platform::WriteLine();
  // The delay counts units of 2 ms, so 2000 holds the banner for about 4 seconds.
  tuikit::Delay2Ms(s.bannerDelay);

  // 8. Help file; 9. colour sets; 10. the break key is off in raw mode.
  std::string help = ResolveHelpName(s.settings.helpName);
  if (!help.empty()) tuikit::BindHelpFile(help);
  SetColourSets(s);

  // 11. Start file; 12. the line; 13. the macro table.
  s.useNamedSource = false;
  LoadStartFile(s);
  s.binName.clear();
  SerialPortState& port = Port();
  // A fake UART put in place before start-up is kept; opening a real device is skipped.
  if (!port.fake) {
    EnsurePortOpen(port, s.settings.comPort);
    if (!port.line.openError.empty()) {
      AddStartMessage(s, platform::Utf8ToCp437(port.line.openError));
      s.portMessages++;
    }
    // Only an open after this one makes the port's messages out of date.
    if (s.portMessages > 0) port.openedSince = false;
  }
  // Also runs when the open failed: the port then acts as a missing UART and the writes go
  // nowhere.
  InitUart(port);
  std::string tableError;
  std::vector<std::string> tableNotes;
  bool tableRefused = false;
  if (!LoadTable(s, s.settings.tableName, tableError, &tableNotes, &tableRefused)) {
    compiler::InitMacroTable(s.compiler.table);
    // The size before the message is added is the index it will get: with two messages present it
    // becomes entry 2.
    s.tableMessage = int(s.startMessages.size());
    AddStartMessage(s, std::string(tableRefused ? kTableRefusedText
                                                : compiler::kTableNotFoundText) +
                           ": " + platform::Utf8ToCp437(tableError));
  } else if (!tableNotes.empty()) {
    s.tableMessage = int(s.startMessages.size());
    AddStartMessage(s, platform::Utf8ToCp437(TableNotesText(tableNotes)));
  }

  // 14. Image; 15. menu positions.
  s.compiler.errorCode = 0;
  s.compiler.image.length = 2;
  s.compiler.imageEnd = 0;
  s.compiler.image.bytes.fill(0);
  s.mainState = kStateFile;
  s.fileSelection = s.compileSelection = s.hexeditSelection = s.optionsSelection = 1;

  // 16. - 19. Screen, flags and the bar.
  ClearScreen(s.desktopAttr);
  tuikit::SetCursorShape(6, 7);
  s.exitRequested = false;
  s.openAtOnce = false;
  // The flag was cleared before LoadStartFile, so it is set here only if a source was named since.
  // The first pass then starts with Edit chosen and opened at once.
  if (s.useNamedSource) {
    s.openAtOnce = true;
    s.mainState = kStateEdit;
  }
  s.sourceChanged = false;
  s.compiler.errorCode = 0;
  // Opened after ClearScreen, which would wipe it; its three rows are why the messages start no
  // higher than row 4.
  tuikit::OpenStyledWindow(1, 1, 80, 3, s.shellStyle);
  ShowStartMessages(s);
}

void ShowStartMessages(ShellState& s) {
  // Row 4 and below are free while only the bar is open; the messages stay there
  // until windows cover them, which give the cells back when they close. While other
  // windows are open the desktop under them is theirs to give back: the messages are
  // shown again once they have closed.
  if (tuikit::TopWindow() > 1) {
    s.startMessagesStale = true;
    return;
  }
  s.startMessagesStale = false;
  constexpr int kFirstFreeRow = 4;
  std::vector<std::string> rows;
  for (const std::string& m : s.startMessages)
    for (const std::string& r : WrapRows(m, 79)) rows.push_back(r);
  const int maxRows = 25 - kFirstFreeRow + 1;
  // At most 22 rows fit (4 to 25). Of 25 rows the first 3 are dropped, so the latest messages stay
  // visible.
  if (int(rows.size()) > maxRows) rows.erase(rows.begin(), rows.end() - maxRows);
  const int previous = tuikit::CurrentWindow();
  tuikit::FocusWindow(0);
  // Clears what the previous call drew: 3 rows then mean rows 23 to 25 now, and 0 skips the loop.
  // Without this a shorter list would leave old rows standing above it.
  for (int y = 26 - s.startMessageRows; y <= 25; ++y) {
    platform::GotoXY(1, y);
    platform::ClearToEol();
  }
  // Aligns the block to the bottom: two rows start at 24, and the last one lands on row 25.
  int y = 26 - int(rows.size());
  for (const std::string& r : rows) {
    platform::GotoXY(1, y++);
    platform::WriteText(r);
    platform::ClearToEol();
  }
  s.startMessageRows = int(rows.size());
  tuikit::FocusWindow(previous);
}

void ClearTableStartMessage(ShellState& s) {
  if (s.tableMessage < 0) return;
  // The index must be valid, so tableMessage is set to -1 right after the erase and a second call
  // returns early.
  s.startMessages.erase(s.startMessages.begin() + s.tableMessage);
  s.tableMessage = -1;
  ShowStartMessages(s);
}

void ClearPortStartMessages(ShellState& s) {
  if (s.portMessages == 0) return;
  s.startMessages.erase(s.startMessages.begin(), s.startMessages.begin() + s.portMessages);
  // Erasing at the front moves the table's message down by the same count: with two port messages,
  // index 2 becomes 0.
  if (s.tableMessage >= 0) s.tableMessage -= s.portMessages;
  s.portMessages = 0;
  ShowStartMessages(s);
}

void ExitDialog(ShellState& s) {
  tuikit::OpenPlainWindow(15, 20, 42, 22);
  platform::WriteText(" Exit to DOS  y/n ? ");
  const uint8_t key = platform::ReadKey().ch;  // an extended key (0) answers no
  // Takes effect when the pass has returned to MainLoop, which tests the flag before starting
  // another.
  if (key == 'Y' || key == 'y') s.exitRequested = true;
  tuikit::CloseWindow();
}

namespace {

void NewItem(ShellState& s) {
  ClearSource(s);
  NewSourceDialog(s);
}
void HexEditItem(ShellState& s) { HexEditor(s.compiler, 0); }
// Opens the port first, as it may have been lost or another one selected since the last use. The
// result is not needed: without a device the pulse has no effect.
void ResetItem(ShellState& s) {
  EnsurePortOpen(Port(), s.settings.comPort);
  PulseReset(Port());
}

// Load and New lead on to the editor, which then opens at once.
const PullDown kFilePullDown = {
    1, 3, 13, 9, kFileItems,
    {{LoadSourceDialog, true},
     {NewItem, true},
     {SaveSourceDialog},
     {ShowHelpTopic},
     {ExitDialog}},
    kStateFile, 0, kStateEdit,
    false, true, true, 11, nullptr};

// The actions stand in the order of kCompileItems, so a change to one list needs the same change
// in the other.
const PullDown kCompilePullDown = {
    24, 3, 35, 6, kCompileItems,
    {{CompileWithWindow}, {SaveCompiledBin}},
    kStateCompile, kStateEdit, kStateRun,
    true, false, false, 11, nullptr};

// Right keeps Hexedit on the bar: the Terminal lies to its left.
const PullDown kHexeditPullDown = {
    57, 3, 68, 9, kHexeditItems,
    {{HexEditItem}, {Download}, {ResetItem}, {LoadBinDialog}, {SaveBinDialog}},
    kStateHexedit, kStateTerminal, kStateHexedit,
    false, false, false, 11, nullptr};

}  // namespace

void FileMenu(ShellState& s) { RunPullDown(s, kFilePullDown, s.fileSelection); }

void CompileMenu(ShellState& s) { RunPullDown(s, kCompilePullDown, s.compileSelection); }

void HexeditMenu(ShellState& s) { RunPullDown(s, kHexeditPullDown, s.hexeditSelection); }

void MainLoopPass(ShellState& s) {
  // Only the bar is open here: messages that changed meanwhile are shown now, and the
  // port's start-up messages go once the port was opened (a later failure of it is
  // told where it happens, and an old cause must not stand beside it).
  if (s.portMessages > 0 && Port().openedSince) ClearPortStartMessages(s);
  if (s.startMessagesStale) ShowStartMessages(s);
  tuikit::MenuSelectWith(1, 1, 11, 7, 11, kMainTitles, kBarTitles, s.mainState, s.openAtOnce,
                         s.shellColours);
  // Holds for one selection; left set, it would open the next state at once too.
  s.openAtOnce = false;
  // Removes a high byte of 2 so that the switch matches: 0x0203 becomes 3, kStateCompile. Any
  // other nonzero high byte stays and ends in default, so nothing runs in this pass.
  if ((s.mainState >> 8) == 2) s.mainState &= 0xFF;
  switch (s.mainState) {
    case kStateFile: FileMenu(s); break;
    case kStateEdit:
      EditSource(s);
      // Set after each visit to the editor, whether or not the text was altered, so the next Run
      // or Terminal compiles it.
      s.sourceChanged = true;
      break;
    case kStateCompile:
      s.runMode = false;
      CompileMenu(s);
      // Cleared whichever item was used, so Terminal downloads again before it opens.
      s.downloaded = false;
      break;
    case kStateRun:
      s.runMode = true;
      if (s.sourceChanged) CompileWithWindow(s);
      // When the compile was skipped, this is the code an earlier step left, with 0 as the value
      // from start-up.
      if (s.compiler.errorCode == 0) {
        Download(s);
        s.downloaded = true;
      }
      break;
    case kStateTerminal:
      s.runMode = true;
      // An unchanged source that was not yet downloaded goes out as the image stands; a changed
      // one is compiled below and sent only without an error.
      if (!s.downloaded && !s.sourceChanged) Download(s);
      if (s.sourceChanged) {
        CompileWithWindow(s);
        if (s.compiler.errorCode == 0) {
          Download(s);
          s.downloaded = true;
        }
      }
      if (s.compiler.errorCode == 0) ByteTerminal();
      break;
    case kStateHexedit:
      // Keeps Run and Terminal from compiling the source over an image edited or loaded here.
      s.sourceChanged = false;
      HexeditMenu(s);
      break;
    case kStateOptions: OptionsMenu(s); break;
    default: break;
  }
  tuikit::SetCursorShape(6, 7);
}

void MainLoop(ShellState& s) {
  while (!s.exitRequested) MainLoopPass(s);
}

void ShutDown(ShellState& s) {
  // The bar is closed before the screen is cleared, because a closing window gives back the cells
  // it covered and would draw them over the cleared screen.
  tuikit::CloseWindow();
  tuikit::ShowCursor();
  RemoveMouse(Mouse());
  ClearScreen(0x07);
  ClosePort(Port());
}

}  // namespace shell
