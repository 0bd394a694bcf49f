// sendfile: resets the board through RTS and DTR and sends a file byte by byte.
#include "platform/clock.h"
#include "platform/files.h"
#include "tools/tools.h"

namespace tools {

int64_t ParsePauseMs(const std::string& text) {
  if (text.empty() || text.size() > 9) return 0;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v > 600000 ? 0 : v;
}

int SendfileMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>& args) {
  LinkInit(link);

  // 1.
  LinkInit(link);
  if (args.empty()) return kExitOk;
  int64_t pauseMs = args.size() >= 2 ? ParsePauseMs(args[1]) : 0;

  // 2. Reset pulse.
  LinkSetRts(link, true);
  LinkSetDtr(link, true);
  platform::SleepMs(100);
  LinkSetRts(link, false);
  platform::SleepMs(400);
  con.write("\n");

  // 3. The file, byte by byte.
  std::string bytes, error;
  bool ok = platform::ReadFileBytes(args[0], bytes, error);
  if (ok) {
    for (char c : bytes) {
      LinkSend(link, uint8_t(c));
      con.write(".");
      if (pauseMs > 0) {
        con.flush();
        platform::SleepMs(pauseMs);
      }
      if (LinkFailed(link)) break;
    }
    con.write("\n");
  }

  // 4.
  con.write(ok && !LinkFailed(link) ? "ok\n" : "Fehler!\n");
  con.flush();
  if (!ok) con.message("sendfile: " + error);

  // 5. Closing pulse.
  LinkSetRts(link, true);
  platform::SleepMs(100);
  LinkSetDtr(link, false);
  platform::SleepMs(100);
  LinkSetRts(link, false);

  if (LinkFailed(link)) {
    std::string e = platform::SerialTakeError(link.port);
    if (!e.empty()) con.message("sendfile: " + e);
    return kExitDeviceFailed;
  }
  return ok ? kExitOk : kExitFileError;
}

}  // namespace tools
