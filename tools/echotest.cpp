// echotest: sends every byte value and shows what comes back, pass after pass, until a
// key is pressed.
#include "tools/tools.h"

namespace tools {

int EchotestMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>&) {
  LinkInit(link);

  // A line on which nothing at all came back is a silent board, not a pass of zeros
  // that looks like an answer: the status says so.
  bool anyCame = false;
  long sent = 0;
  do {
    for (int b = 0; b < 256; ++b) {
      LinkSend(link, uint8_t(b));
      ++sent;
      uint8_t got = 0;
      if (LinkReceiveTimed(link, got)) anyCame = true;
      con.write(std::to_string(got) + " ");
      if (LinkFailed(link)) return ReportLinkTrouble(link, con, "echotest", "");
    }
  } while (!con.keyPressed());
  con.flush();
  if (!anyCame) {
    con.write("\n");
    con.message("echotest: " + platform::SerialDisplayName(link.line.port) +
                ": nothing came back (none of the " + std::to_string(sent) +
                " bytes sent was answered)");
    return kExitBoardSilent;
  }
  return kExitOk;
}

}  // namespace tools
