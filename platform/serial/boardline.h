// A board line: an open serial port and its life, as the programs that talk to a board
// keep it. It remembers how the port was opened (COM n, a path, a fake UART), the line
// settings it must carry, why it could not be opened, and, once it was lost (the device
// failed or never came), when it is looked for again. Its news (lost, back) come from
// BoardLineWatch; its notices ("COM2 (...): connected again, 9600 8N2", and the port's
// own: a format the driver did not take, a setting a server refused) from
// BoardLineTakeNotice, each once.
//
// The times come from platform/clock.h, so a test on the virtual clock and the fake
// UART runs a whole reconnect in no time.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial/port.h"

namespace platform {

// What the line must carry, written through the registers by BoardLineApply.
struct LineSettings {
  uint16_t divisor = 12;         // 115200 / divisor baud
  uint8_t lineControl = 0x03;
  uint8_t interruptEnable = 0;
  uint8_t modemControl = 0;
};

struct BoardLine {
  SerialPort port;
  // How the line is opened again: COM n (1..4), else the path under `name`, else the
  // fake UART. None of them (a descriptor handed in): it is not opened again.
  int com = 0;
  std::string path;
  FakeUart* fake = nullptr;
  std::string name;
  LineSettings settings;
  // The notice of a line that is back names the format the device reports; when it
  // cannot report one (a tcp:// link, a server that has not confirmed yet) it names the
  // format of `settings` if this is set, else none.
  bool namesAskedFormat = false;
  std::string openError;         // why the last open failed ("" once it is open)
  bool down = false;             // lost or never opened, and not back yet
  int64_t nextTryUs = 0;         // while down: when it is looked for again
  std::vector<std::string> notices;  // the line's own, before the port's
};

// Closed port, no source, default settings, nothing to tell.
void BoardLineInit(BoardLine& line);

// Opens COM n, a device path, a descriptor handed in (not taken over, never opened
// again) or a fake UART, closing what was open before. False with the reason in
// line.openError; the line is then down and looked for again from
// kSerialReconnectEveryUs on. Without `mayWait` a network port whose connection is not
// made at once goes on connecting in the background (SerialReopenCom).
bool BoardLineOpenCom(BoardLine& line, int n, bool mayWait = true);
bool BoardLineOpenPath(BoardLine& line, const std::string& path);
bool BoardLineOpenFd(BoardLine& line, int fd, const std::string& name);
bool BoardLineOpenFake(BoardLine& line, FakeUart& fake, const std::string& name);
// Opens the line again the way it was opened last (closing it first); as the opens.
bool BoardLineReopen(BoardLine& line, bool mayWait);
// The line cannot be opened for a reason of the caller's (no port at that address):
// closed, no source, down, with `error` as its open error.
void BoardLineRefuse(BoardLine& line, const std::string& error);
// Closes the port; the source stays, so BoardLineReopen can open it again.
void BoardLineClose(BoardLine& line);
bool BoardLineCanReopen(const BoardLine& line);

// Writes `settings` through the registers: divisor (line control with the divisor
// access bit), line control, interrupt enable, modem control.
void BoardLineApply(BoardLine& line);
// Takes the registers as they are now into `settings`.
void BoardLineKeepSettings(BoardLine& line);

// True when nothing reaches the board: the port is closed or its device failed.
bool BoardLineLost(const BoardLine& line);
// Marks the line down (a reader of the caller's found the device dead, or the line was
// found lost): looked for again kSerialReconnectEveryUs from now.
void BoardLineSetDown(BoardLine& line);
// The failure of the device in use, once (then "").
std::string BoardLineTakeFailure(BoardLine& line);

enum class BoardLineNews { kNone, kLost, kBack };
// One look at the line. Up: kLost once it is found lost (the line is then down, its
// failure still to take). Down: once its time has come, opens it again (without
// waiting for a network connection) and, when that worked, runs `setUp` on it
// (BoardLineApply when empty), reads the format back and puts "NAME: connected again,
// FORMAT" first among the notices: kBack. Each try sets the next one
// kSerialReconnectEveryUs later.
BoardLineNews BoardLineWatch(BoardLine& line,
                             const std::function<void(BoardLine&)>& setUp = {});
// Microseconds until the next look is due (0: now), or -1 when the line is up or cannot
// be opened again.
int64_t BoardLineUntilTryUs(const BoardLine& line);

// The next notice: the line's own first, then the port's (SerialTakeNotice); "" when
// none is left.
std::string BoardLineTakeNotice(BoardLine& line);

}  // namespace platform
