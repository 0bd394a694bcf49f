// portdemo: a few port and PWM statements typed to the BASIC-52 interpreter.
#include <cstdio>

#include "tools/basiclink.h"
#include "tools/tools.h"

namespace tools {
namespace {

// PWM high,low,count keeps the interpreter busy for count periods of high + low machine
// cycles (12 clocks of its 11.0592 MHz crystal) before it prompts again: 4.34 s for the
// demo's statement, longer than the silence the other waits allow.
constexpr int64_t PwmWorkUs(int64_t high, int64_t low, int64_t count) {
  return count * (high + low) * 12 * 1000000 / 11059200;
}

}  // namespace

int PortdemoMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>&) {
  LinkInit(link);

  // 1.
  LinkInit(link);
  // 2.
  if (!BasicCommand(link, "PORT1 = 15")) return ReportLinkTrouble(link, con, "portdemo", "");
  // 3.
  double v = 0;
  if (!BasicQuery(link, "PRINT PORT1", v)) return ReportLinkTrouble(link, con, "portdemo", "");
  char text[64];
  snprintf(text, sizeof text, "%3.0f\n", v);
  con.write(text);
  // 4.
  if (!BasicCommand(link, "PORT1= 255")) return ReportLinkTrouble(link, con, "portdemo", "");
  // 5.
  if (!BasicCommand(link, "PWM 20000,20000,100", PwmWorkUs(20000, 20000, 100)))
    return ReportLinkTrouble(link, con, "portdemo", "");
  // 6.
  con.waitKey();
  return kExitOk;
}

}  // namespace tools
