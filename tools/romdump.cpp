// romdump: copies the BASIC-52 interpreter's 8 KB of code memory into BASIC52.BIN by
// asking for every byte with PRINT CBY(n).
//
// The bytes go into BASIC52.BIN.part, which becomes BASIC52.BIN only when all 8192 are
// in; a silent board or a failing device stops the copy, leaves the part file with what
// came so far and an old BASIC52.BIN untouched.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "tools/basiclink.h"
#include "tools/tools.h"

namespace tools {

uint8_t WholePartLowByte(double v) {
  if (!std::isfinite(v)) return 0;
  double r = std::fmod(std::trunc(v), 256.0);
  if (r < 0) r += 256.0;
  return uint8_t(int(r));
}

int ReportLinkTrouble(SerialLink& link, ToolConsole& con, const std::string& tool,
                      const std::string& what) {
  con.write("\n");
  if (LinkFailed(link)) {
    std::string e = platform::SerialTakeError(link.port);
    if (!e.empty()) con.message(tool + ": " + e + (what.empty() ? "" : " " + what));
    return kExitDeviceFailed;
  }
  con.message(tool + ": " + platform::SerialDisplayName(link.port) +
              ": the board does not answer (nothing received for " +
              std::to_string(link.silenceLimitUs / 1000000) + " s) " + what);
  return kExitBoardSilent;
}

int RomdumpMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>&) {
  LinkInit(link);

  // 1. Wake the interpreter: it measures the baud rate from a blank.
  LinkInit(link);
  LinkSend(link, ' ');
  platform::SleepMs(1000);
  FlushLink(link);

  // 2. The file.
  std::ofstream file(kRomPartName, std::ios::binary | std::ios::trunc);
  if (!file) {
    con.message(std::string("romdump: ") + kRomPartName + ": cannot create: " +
                std::strerror(errno));
    return kExitFileError;
  }

  // 3. Every byte of code memory.
  for (int n = 0; n < kRomSize; ++n) {
    double v = 0;
    if (!BasicQuery(link, "PRINT CBY(" + std::to_string(n) + ")", v)) {
      file.close();
      return ReportLinkTrouble(
          link, con, "romdump",
          "at byte " + std::to_string(n) + "; " + kRomFileName + " not written, the " +
              std::to_string(n) + " bytes read so far are in " + kRomPartName);
    }
    uint8_t b = WholePartLowByte(v);
    con.write(std::to_string(b) + " ");
    file.put(char(b));
  }

  // 4. Close; only a complete copy gets the real name.
  file.close();
  std::error_code ec;
  if (!file || (std::filesystem::rename(kRomPartName, kRomFileName, ec), ec)) {
    con.message(std::string("romdump: ") + kRomFileName + ": cannot write: " +
                (ec ? ec.message() : std::string(std::strerror(errno))));
    return kExitFileError;
  }
  con.flush();
  return kExitOk;
}

}  // namespace tools
