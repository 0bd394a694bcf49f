// romdump: copies the BASIC-52 interpreter's 8 KB of code memory into BASIC52.BIN by
// asking for every byte with PRINT CBY(n).
//
// Before anything is sent it checks that BASIC52.BIN can be written, so a directory or
// a write-protected file of that name stops it at once instead of after the minute the
// copy takes. The bytes go into BASIC52.BIN.part as they come (one write per byte, so
// an interrupted copy leaves what came so far, flushed to disk when the copy stops); the
// part file is created new and never written through a link. BASIC52.BIN is saved only when all 8192 bytes are in; a
// silent board or a failing device stops the copy and leaves an old BASIC52.BIN
// untouched. While it copies, how far it got goes to standard error when that is a
// terminal; a copy that is done says so there with the file's name.
#include <cmath>

#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/process.h"
#include "tools/basiclink.h"
#include "tools/tools.h"

namespace tools {

uint8_t WholePartLowByte(double v) {
  if (!std::isfinite(v)) return 0;
  double r = std::fmod(std::trunc(v), 256.0);
  if (r < 0) r += 256.0;
  return uint8_t(int(r));
}

std::string RomdumpProgressText(int done, int64_t elapsedUs) {
  std::string text = "romdump: " + std::to_string(done) + " of " + std::to_string(kRomSize) +
                     " bytes (" + std::to_string(done * 100 / kRomSize) + " %)";
  // The rest at the pace so far, once a few bytes give a pace.
  if (done >= 16 && elapsedUs > 0) {
    const int64_t leftS = elapsedUs / done * (kRomSize - done) / 1000000;
    text += ", about " + std::to_string(leftS) + " s left";
  }
  return text;
}

int ReportLinkTrouble(SerialLink& link, ToolConsole& con, const std::string& tool,
                      const std::string& what) {
  con.write("\n");
  if (!link.answerError.empty()) {
    con.message(tool + ": " + platform::SerialDisplayName(link.line.port) +
                ": the interpreter answered " + link.command + " with \"" + link.answerError +
                "\"" + (what.empty() ? "" : " " + what));
    return kExitBoardError;
  }
  if (LinkFailed(link)) {
    std::string e = platform::BoardLineTakeFailure(link.line);
    if (!e.empty()) con.message(tool + ": " + e + (what.empty() ? "" : " " + what));
    return kExitDeviceFailed;
  }
  con.message(tool + ": " + platform::SerialDisplayName(link.line.port) +
              ": the board does not answer (nothing received for " +
              std::to_string(link.silenceLimitUs / 1000000) + " s) " + what);
  return kExitBoardSilent;
}

int RomdumpMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>&) {
  std::string error;
  if (!platform::CheckSaveTarget(kRomFileName, error)) {
    con.message("romdump: " + error);
    return kExitFileError;
  }
  LinkInit(link);

  // 1. Wake the interpreter: it measures the baud rate from a blank.
  LinkInit(link);
  LinkSend(link, ' ');
  platform::SleepMs(1000);
  FlushLink(link);

  // 2. The part file.
  int part = platform::CreatePartFile(kRomPartName, error);
  if (part < 0) {
    con.message("romdump: " + error);
    return kExitFileError;
  }

  // 3. Every byte of code memory.
  std::string rom;
  rom.reserve(kRomSize);
  const int64_t startUs = platform::NowUs();
  for (int n = 0; n < kRomSize; ++n) {
    if (con.progress) con.progress(RomdumpProgressText(n, platform::NowUs() - startUs));
    double v = 0;
    if (!BasicQuery(link, "PRINT CBY(" + std::to_string(n) + ")", v)) {
      // The part file is what the user keeps of this copy: flushed to disk.
      std::string ignored;
      platform::ClosePartFile(part, kRomPartName, ignored);
      return ReportLinkTrouble(
          link, con, "romdump",
          "at byte " + std::to_string(n) + "; " + kRomFileName + " not written, the " +
              std::to_string(n) + " bytes read so far are in " + kRomPartName);
    }
    uint8_t b = WholePartLowByte(v);
    con.write(std::to_string(b) + " ");
    rom.push_back(char(b));
    if (!platform::AppendPartFile(part, kRomPartName, &b, 1, error)) {
      std::string ignored;
      platform::ClosePartFile(part, kRomPartName, ignored);
      con.write("\n");
      con.message("romdump: " + error + "; " + kRomFileName + " not written");
      return kExitFileError;
    }
  }
  // Removed once BASIC52.BIN is saved, so it needs no flush of its own.
  platform::CloseDescriptor(part);

  // 4. Only a complete copy gets the real name.
  if (!platform::SaveFile(kRomFileName, rom, error)) {
    con.write("\n");
    con.message("romdump: " + error + "; the copy is in " + kRomPartName);
    return kExitFileError;
  }
  platform::RemoveFile(kRomPartName, error);
  if (con.progress) con.progress("");
  con.message(std::string("romdump: ") + kRomFileName + " written (" + std::to_string(kRomSize) +
              " bytes)");
  con.flush();
  return kExitOk;
}

}  // namespace tools
