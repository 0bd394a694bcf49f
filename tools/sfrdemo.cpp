// sfrdemo: reads three special function registers through the board's monitor, then
// counts port 1 upwards until a key is pressed.
#include "tools/tools.h"

namespace tools {

void WriteSfr(SerialLink& link, uint8_t address, uint8_t value) {
  LinkSend(link, 1);
  LinkSend(link, address);
  LinkSend(link, value);
}

uint8_t ReadSfr(SerialLink& link, uint8_t address) {
  LinkSend(link, 2);
  LinkSend(link, address);
  return LinkReceive(link);
}

int SfrdemoMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>&) {
  LinkInit(link);

  // 1.
  con.write("SP = " + std::to_string(ReadSfr(link, kSfrSp)) + "\n");
  con.write("PCON = " + std::to_string(ReadSfr(link, kSfrPcon)) + "\n");
  con.write("P1 = " + std::to_string(ReadSfr(link, kSfrP1)) + "\n");
  con.flush();

  // 2. Count port 1 until a key is pressed.
  do {
    WriteSfr(link, kSfrP1, uint8_t(ReadSfr(link, kSfrP1) + 1));
    if (LinkFailed(link)) return ReportLinkTrouble(link, con, "sfrdemo", "");
  } while (!con.keyPressed());
  return kExitOk;
}

}  // namespace tools
