/*
 * Runs the program from start to end: RunQuorbel calls StartQuorbel, RunKeyLoop and EndQuorbel in
 * that order on one shared QuorbelState. StartQuorbel sets defaults, lets ReadParameters change
 * them, then opens the serial line and derives the interrupt from the chosen port, so the
 * parameters must be read before the line opens. The board is a fake UART, an already open
 * descriptor or a real COM port; the options decide this, and with it which check tells whether a
 * port is there.
 */
#include "quorbel/startup.h"

#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/files/datafiles.h"
#include "platform/files/files.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "quorbel/dialogue.h"
#include "quorbel/keyloop.h"
#include "tuikit/filepicker.h"
#include "tuikit/helpviewer.h"
#include "tuikit/inputfield.h"
#include "tuikit/keys.h"
#include "tuikit/timing.h"
#include "tuikit/windows.h"

namespace quorbel {

namespace {

// Frame and colours of the editor window with the colour switch on.
tuikit::WindowStyle EditorStyle() {
  tuikit::WindowStyle s;
  s.textAttr = 0x30;
  s.frameAttr = 0x3E;
  s.frameChars = tuikit::kDefaultFrameChars;
  s.title.clear();
  return s;
}

// The reason is dropped, as ReadParameters writes its own message.
bool ProbeReal(int n, void*) {
  std::string reason;
  return platform::SerialProbeAbsent(n, reason);
}

bool ProbeFake(int, void* context) {
  return !static_cast<platform::FakeUart*>(context)->present;
}

std::string Blanks(int n) { return std::string(size_t(n), ' '); }

}  // namespace

uint16_t ComBase(int n) {
  switch (n) {
    case 1: return kCom1;
    case 3: return kCom3;
    case 4: return kCom4;
    // A number outside 1 to 4 also ends up at COM 2, the port StartQuorbel presets.
    default: return kCom2;
  }
}

int ComIrq(uint16_t base) { return (base == kCom1 || base == kCom3) ? 4 : 3; }

void StartToolkit() {
  tuikit::InitWindows();
  tuikit::InitCursor();
  tuikit::InitKeys();
  tuikit::InitInputField();
  tuikit::InitFilePicker();
  tuikit::InitHelp();
  tuikit::CalibrateTimer();
}

void WriteStartScreen() {
  using platform::WriteLine;
  const std::string stars(44, '*');
  for (int i = 0; i < 4; ++i) WriteLine();
  WriteLine(Blanks(17) + stars);
  WriteLine(Blanks(17) + "***  QUORBEL   Editor for 8052-AH_BASIC  ***");
  WriteLine(Blanks(17) + "***              PC-XT/AT                ***");
  WriteLine(Blanks(17) + stars);
  WriteLine();
  WriteLine(Blanks(24) + "Start with QUORBEL 1 for COM 1");
  WriteLine(Blanks(33) + "default: COM2   ");
  WriteLine();
  WriteLine(Blanks(31) + "V. 1.1, May 1997");
  WriteLine();
}

void ReadParameters(QuorbelState& q, const std::vector<std::string>& args,
                    bool (*absent)(int n, void* context), void* context) {
  for (const std::string& arg : args) {
    std::string p = arg;
    for (char& c : p)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (p.size() == 1 && p[0] >= '1' && p[0] <= '4') {
      // The last port given wins: "1 3" checks both and leaves COM 3. An absent port is reported
      // but stays chosen.
      q.comNumber = p[0] - '0';
      q.comPort = ComBase(q.comNumber);
      if (absent(q.comNumber, context))
        platform::WriteText("Error!  COM" + p + " not available.");
    } else if (p == "M") {
      q.colour = false;
    }
  }
}

std::string HelpFilePath(const std::string& helpName) {
  std::string lookedIn;
  const std::string found = platform::FindDataFile(helpName, lookedIn);
  if (!found.empty() || platform::HasDirectoryPart(helpName)) return found.empty() ? helpName : found;
  // None anywhere: the help viewer's message then names the place beside the program.
  return platform::JoinPath(platform::ProgramDir(), helpName);
}

void StartQuorbel(QuorbelState& q, const QuorbelOptions& options) {
  // 1. Toolkit, empty ring, white on blue, clear screen.
  StartToolkit();
  // This must come before StartReception, since the counters may be reset only while no reader
  // runs.
  InitRxRing(q.link.ring);
  platform::SetTextAttr(kScreenAttr);
  q.colour = true;
  platform::ClearRegion();

  // 2. and 3. Start screen and parameters.
  WriteStartScreen();
  // These presets come before ReadParameters, which leaves them alone when no argument names a
  // port.
  q.comNumber = 2;
  q.comPort = kCom2;
  // A fake UART takes precedence over a descriptor. With a descriptor there is no COM port to
  // probe, so the check always answers that the port is there.
  if (options.fake)
    ReadParameters(q, options.args, ProbeFake, options.fake);
  else if (options.fd >= 0)
    ReadParameters(q, options.args, [](int, void*) { return false; }, nullptr);
  else
    ReadParameters(q, options.args, ProbeReal, nullptr);

  // 4. Reception on the chosen port.
  const std::string portName = "COM" + std::to_string(q.comNumber);
  if (options.fake)
    platform::BoardLineOpenFake(q.link.line, *options.fake, portName);
  else if (options.fd >= 0)
    platform::BoardLineOpenFd(q.link.line, options.fd, portName);
  else
    platform::BoardLineOpenCom(q.link.line, q.comNumber);
  q.irq = ComIrq(q.comPort);
  StartReception(q.link);

  // 5. The start screen stays until a key (which is consumed) or about ten seconds.
  if (options.showStartScreen && platform::KeyWait(kStartScreenUs)) {
    (void)platform::ReadKey();
  }

  // 6. Clear, help file, UART, function-key line.
  platform::ClearRegion();
  tuikit::BindHelpFile(HelpFilePath(q.helpName));
  tuikit::SetHelpMenuTitle(" Hilfen: ");
  SetUpUart(q.link);
  // Row 25 lies outside both windows, which end at rows 14 and 24, so they do not cover the line.
  platform::GotoXY(1, 25);
  platform::WriteText(kFunctionKeyLine);

  // 7. Editor window above, output window below, focus on the editor.
  if (q.colour)
    tuikit::OpenStyledWindow(1, 1, 80, 14, EditorStyle());
  else
    tuikit::OpenPlainWindow(1, 1, 80, 14);
  tuikit::OpenPlainWindow(1, 15, 80, 24);
  tuikit::FocusWindow(kEditorWindow);

  // 8. The key loop starts (RunKeyLoop runs it).
  StartKeyLoop(q);
  // A line that failed to open does not stop the start. The message waits until the windows and
  // the key loop are set up.
  if (!q.link.line.openError.empty())
    ShowMessage(q, "Error!  " + platform::Utf8ToCp437(q.link.line.openError));
}

void EndQuorbel(QuorbelState& q) {
  // One call for each window StartQuorbel opened.
  tuikit::CloseWindow();
  tuikit::CloseWindow();
  // Reception ends; the reader notices within its wait, meanwhile the screen is cleared.
  RequestEndReception(q.link);
  platform::SetTextAttr(kEndAttr);
  platform::ClearRegion();
  platform::PresentScreen();
  CloseBoardLink(q.link);
}

int RunQuorbel(QuorbelState& q, const QuorbelOptions& options) {
  StartQuorbel(q, options);
  RunKeyLoop(q);
  EndQuorbel(q);
  return 0;
}

}  // namespace quorbel
