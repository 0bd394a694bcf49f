// echotest: sends every byte value and shows what comes back, pass after pass, until a
// key is pressed.
#include "tools/tools.h"

namespace tools {

int EchotestMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>&) {
  LinkInit(link);

  do {
    for (int b = 0; b < 256; ++b) {
      LinkSend(link, uint8_t(b));
      con.write(std::to_string(LinkReceive(link)) + " ");
      if (LinkFailed(link)) return ReportLinkTrouble(link, con, "echotest", "");
    }
  } while (!con.keyPressed());
  con.flush();
  return kExitOk;
}

}  // namespace tools
