#include "shell/download.h"

#include "compiler/compiledriver.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "platform/terminal/keyboard.h"
#include "platform/process.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"
#include "shell/files.h"
#include "shell/hexeditor.h"
#include "shell/serialport.h"
#include "tuikit/timing.h"

namespace shell {

namespace {

// Tells the user once per download that the line cannot be used, and why.
bool PortUsable(ShellState& s) {
  SerialPortState& p = Port();
  if (EnsurePortOpen(p, s.settings.comPort)) return true;
  platform::WriteLine("* " + platform::Utf8ToCp437(p.line.openError));
  platform::WriteChar(7);
  tuikit::Delay2Ms(1500);
  return false;
}

// Waits until `deadline` on the clock, running the keyboard tick meanwhile. Paced
// sending measures from a fixed start, so the time the screen output takes does not
// add up over the bytes.
void WaitUntil(int64_t deadline) {
  platform::PresentScreen();
  int64_t left = deadline - platform::NowUs();
  if (left > 0) platform::SleepWithTicksUs(left);
}

void SendText(SerialPortState& p, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) SendByte(p, b);
}

// After a device failure during a download: the message once, with how far it got.
void ReportStopped(SerialPortState& p, int sent, int total) {
  ShowPortProblem(TakePortFailure(p) + "; download stopped after " + std::to_string(sent) +
                  " of " + std::to_string(total) + " bytes");
}

// A failure that nothing has told yet (in the reset pulse before the bytes, among them,
// in the end sequence after them): told now with how far the download got, not at
// the next Run.
void ReportLateFailure(SerialPortState& p, int sent, int total) {
  if (!PortFailed(p)) return;
  const std::string failure = TakePortFailure(p);
  if (failure.empty()) return;
  if (total > 0)
    ShowPortProblem(failure + "; download stopped after " + std::to_string(sent) + " of " +
                    std::to_string(total) + " bytes");
  else
    ShowPortProblem(failure);
}

// The last line of a download that sent its bytes: how many went.
void ReportBytesSent(int sent) {
  platform::WriteLine();
  platform::WriteText(std::to_string(sent) + (sent == 1 ? " Byte" : " Bytes") + " gesendet.");
}

// A download with nothing to send says so (and why) before its window closes.
void ReportNothingToSend(const std::string& why, const std::string& more,
                         const std::string& hint) {
  platform::WriteLine("Nichts gesendet: " + why);
  platform::WriteLine(more);
  platform::WriteText(hint);
  tuikit::Delay2Ms(750);
}

// The loader's program as the user named it, for the lines about its run.
std::string LoaderName(const ShellState& s) { return platform::Utf8ToCp437(s.settings.loaderPath); }

}  // namespace

std::string LoaderResultText(const std::string& program, const platform::ProcessResult& r) {
  if (!r.started) return program + ": nicht gestartet";
  if (r.exited && r.exitStatus == 0) return program + ": beendet mit Status 0";
  if (r.exited) return program + ": beendet mit Exit-Status " + std::to_string(r.exitStatus);
  return program + ": durch Signal " + std::to_string(r.signal) + " beendet";
}

void ReadLoaderEnvironment(Settings& settings) {
  settings.loaderPath = platform::GetEnv("VELKO_LOADER").substr(0, 255);
  settings.loaderParams = platform::GetEnv("VELKO_LOADER_ARGS").substr(0, 255);
}

void PokeByte(uint16_t address, uint8_t value) {
  SerialPortState& p = Port();
  SendText(p, {0x62, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
               value});
}

void StreamLoad(ShellState& s) {
  SerialPortState& p = Port();
  compiler::CompilerState& c = s.compiler;
  platform::ClearRegion();
  if (c.imageEnd > 2 && PortUsable(s)) {
    InitUart(p);
    tuikit::Delay2Ms(50);
    SetModemControl(p, 3);
    tuikit::Delay2Ms(100);
    SetModemControl(p, 1);
    tuikit::Delay2Ms(200);
    int last = c.imageEnd < compiler::kImageBytes ? c.imageEnd : compiler::kImageBytes - 1;
    int64_t next = platform::NowUs();
    int sent = 0;
    for (int i = 0; i <= last && !PortFailed(p); ++i) {
      SendByte(p, c.image.bytes[i]);
      // Only a byte the device took is listed as sent.
      if (PortFailed(p)) break;
      ++sent;
      platform::WriteText(FormatHexByte(c.image.bytes[i]) + " ");
      next += 20 * 2000;  // Delay2Ms 20
      WaitUntil(next);
    }
    if (!PortFailed(p)) {
      SetModemControl(p, 3);
      tuikit::Delay2Ms(100);
      SetModemControl(p, 2);
      tuikit::Delay2Ms(100);
      SetModemControl(p, 0);
    }
    // A failure in the reset pulse, among the bytes or while the lines changed after
    // the last one: told once, with how far the download got.
    if (PortFailed(p))
      ReportLateFailure(p, sent, last + 1);
    else
      ReportBytesSent(sent);
  } else if (c.imageEnd <= 2) {
    ReportNothingToSend("das Programm endet bei " + FormatHexByte(uint8_t(c.imageEnd >> 8)) +
                            FormatHexByte(uint8_t(c.imageEnd & 0xFF)) + "h,",
                        "Methode 1 sendet erst ab 4 Bytes.",
                        "Compile, Hexedit Load oder Hexedit Edit mit Esc auf dem letzten Byte.");
  }
  tuikit::Delay2Ms(500);
  platform::ClearRegion();
  if (c.errorCode == compiler::kErrNoAnswer) c.errorCode = 0;
}

void MonitorLoad(ShellState& s, int method) {
  SerialPortState& p = Port();
  compiler::CompilerState& c = s.compiler;
  platform::ClearRegion();
  if (!PortUsable(s)) {
    platform::ClearRegion();
    return;
  }
  SetModemControl(p, 2);
  tuikit::Delay2Ms(50);
  SetModemControl(p, 0);
  tuikit::Delay2Ms(200);
  int sent = 0, total = 0;
  if (c.image.length > s.settings.startAddress) {
    if (method == 4) SendZeroBurst(p);
    tuikit::Delay2Ms(2);
    SendText(p, {0x60, 0x00, 0x00});
    tuikit::Delay2Ms(5);
    int length = c.image.length < compiler::kHexTextEntries ? c.image.length
                                                            : compiler::kHexTextEntries;
    total = length;
    for (int i = 0; i < length; ++i) {
      const std::string& text = c.image.hexText[i];
      std::string pair = text.substr(0, 2);
      uint8_t value = static_cast<uint8_t>(compiler::HexToByte(pair, c.errorCode));
      uint8_t reply = 0;
      ReceiveReply(p, reply, c.errorCode);
      if (PortFailed(p)) {
        // The device is gone: no "no answer", no end sequence into the void.
        if (c.errorCode == compiler::kErrNoAnswer) c.errorCode = 0;
        ReportStopped(p, i, length);
        platform::ClearRegion();
        return;
      }
      bool last = false;
      if (c.errorCode == compiler::kErrNoAnswer) {
        last = true;
        platform::WriteText("System antwortet nicht.");
        tuikit::Delay2Ms(1000);
      }
      SendByte(p, 0x01);
      if (method == 4) tuikit::Delay2Ms(2);
      SendByte(p, value);
      if (method == 4) tuikit::Delay2Ms(2);
      if (PortFailed(p)) {
        ReportStopped(p, i, length);
        platform::ClearRegion();
        return;
      }
      ++sent;
      if (c.errorCode == 0) platform::WriteText(pair + " ");
      if (last) break;
    }
    uint8_t reply = 0;
    ReceiveReply(p, reply, c.errorCode);
    if (method == 2 || method == 3) {
      uint16_t base = method == 2 ? 0x3400 : 0x7800;
      SendByte(p, 0x00);
      tuikit::Delay2Ms(2);
      PokeByte(base, 0x02);
      PokeByte(base + 1, 0x00);
      PokeByte(base + 2, 0x00);
      SendText(p, {0x61, static_cast<uint8_t>(method == 2 ? 0x74 : 0x78), 0x00});
    } else {
      SendByte(p, 0x00);
      tuikit::Delay2Ms(20);
      SendByte(p, 0x00);
      tuikit::Delay2Ms(20);
      SendByte(p, 0x61);
      tuikit::Delay2Ms(5);
      SendByte(p, 0x80);
      tuikit::Delay2Ms(5);
      SendByte(p, 0x00);
    }
  }
  if (PortFailed(p)) {
    ReportLateFailure(p, sent, total);
  } else if (total > 0) {
    ReportBytesSent(sent);
    // Method 4 closes without a pause of its own: the count stays as long as after 2, 3.
    if (method == 4) tuikit::Delay2Ms(500);
  } else {
    ReportNothingToSend("kein Code ab der Startadresse " +
                            std::to_string(s.settings.startAddress) + ".",
                        "Methoden 2 bis 4 senden nur compilierten Code.", "Zuerst Compile.");
  }
  if (method == 2 || method == 3) tuikit::Delay2Ms(500);
  platform::ClearRegion();
  if (c.errorCode == compiler::kErrNoAnswer) c.errorCode = 0;
}

void ExternalLoad(ShellState& s) {
  std::string error;
  if (!WriteImageFile(s, "WORK.BIN", error)) {
    ShowFileError(error);
    return;
  }
  tuikit::Delay2Ms(200);
  platform::ProcessResult r;
  if (s.settings.loaderPath.empty()) {
    r.startErrno = 2;  // ENOENT: there is no program to start
    r.error = "VELKO_LOADER ist nicht gesetzt";
  } else {
    // The program gets the terminal as it was before velko started, and velko takes
    // it back afterwards (raw mode again, full repaint). It also gets the board's port:
    // most loaders open the very device velko uses, so velko lets go of it (closed,
    // lock dropped) and opens it again with its settings when the loader has ended.
    // What it prints stays on that screen: a line before it names the run, and after it
    // velko says how it ended and waits for a key before it takes the screen back.
    bool terminal = platform::TerminalRunning();
    if (terminal) {
      platform::SuspendTerminal();
      platform::WriteWhileSuspended("velko: Download-Methode 5: " + s.settings.loaderPath +
                                    (s.settings.loaderParams.empty() ? "" : " ") +
                                    s.settings.loaderParams + "\r\n");
    }
    ReleasePort(Port());
    r = platform::RunProgram(s.settings.loaderPath, SplitLoaderParams(s.settings.loaderParams));
    ReacquirePort(Port());
    if (terminal) {
      if (r.started)
        platform::WaitKeyWhileSuspended("\r\nvelko: " + LoaderResultText(s.settings.loaderPath, r) +
                                        ". Weiter mit einer Taste. ");
      std::string resumeError;
      platform::ResumeTerminal(resumeError);
    }
  }
  platform::WriteText(std::to_string(platform::ProcessResultNumber(r)));
  platform::WriteLine();
  if (!r.started)
    platform::WriteLine(platform::Utf8ToCp437(r.error));
  else
    platform::WriteLine(LoaderResultText(LoaderName(s), r) + ".");
  int length = s.compiler.image.length;
  if (length < 0) length = 0;
  if (length > compiler::kImageBytes) length = compiler::kImageBytes;
  platform::WriteText("WORK.BIN: " + std::to_string(length) + " Bytes");
  tuikit::Delay2Ms(2000);
}

void Download(ShellState& s) {
  tuikit::OpenTitledWindow(1, 4, 80, 24, ShownName(s.sourceName));
  switch (s.settings.downloadMethod) {
    case 1: StreamLoad(s); break;
    case 2: case 3: case 4: MonitorLoad(s, s.settings.downloadMethod); break;
    case 5: ExternalLoad(s); break;
    default: break;
  }
  if (ShowPortNotices(Port())) tuikit::Delay2Ms(1500);
  tuikit::CloseWindow();
}

}  // namespace shell
