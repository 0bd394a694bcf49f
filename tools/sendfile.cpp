// sendfile: resets the board through RTS and DTR and sends a file byte by byte.
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/serial/pty.h"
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
  // Ctrl-C, SIGTERM and SIGHUP end the sending, not the program, so the closing pulse
  // always runs.
  platform::StopSignalsInstall();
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

  // 3. The file, byte by byte, sent as it is read: constant memory, and a pipe's bytes
  // go out as its writer produces them. Sending stops at the end of the file, on a read
  // error, when the device fails, or on Ctrl-C / SIGTERM / SIGHUP; the closing pulse
  // below runs in every case.
  platform::ReadStream in;
  std::string error;
  bool ok = platform::OpenReadStream(in, args[0], error);
  bool stopped = false;
  int64_t sent = 0;
  if (ok) {
    char buf[4096];
    while (!stopped && !LinkFailed(link)) {
      if (platform::StopSignalled()) {
        stopped = true;
        break;
      }
      const int64_t n = platform::ReadStreamSome(in, buf, sizeof buf, error);
      if (n == platform::kReadInterrupted) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      for (int64_t i = 0; i < n; ++i) {
        LinkSend(link, uint8_t(buf[i]));
        if (LinkFailed(link)) break;
        ++sent;
        con.write(".");
        if (pauseMs > 0) {
          con.flush();
          platform::SleepMs(pauseMs);
        }
        if (platform::StopSignalled()) {
          stopped = true;
          break;
        }
      }
    }
    std::string closeError;
    if (!platform::CloseReadStream(in, closeError) && ok) {
      ok = false;
      error = closeError;
    }
    con.write("\n");
  }

  // 4.
  con.write(ok && !stopped && !LinkFailed(link) ? "ok\n" : "Fehler!\n");
  con.flush();
  if (!ok) con.message("sendfile: " + error);
  if (stopped)
    con.message("sendfile: stopped by a signal after " + std::to_string(sent) + " bytes");

  // 5. Closing pulse.
  LinkSetRts(link, true);
  platform::SleepMs(100);
  LinkSetDtr(link, false);
  platform::SleepMs(100);
  LinkSetRts(link, false);

  if (LinkFailed(link)) {
    std::string e = platform::BoardLineTakeFailure(link.line);
    if (!e.empty()) con.message("sendfile: " + e);
    return kExitDeviceFailed;
  }
  if (stopped) return kExitStopped;
  return ok ? kExitOk : kExitFileError;
}

}  // namespace tools
