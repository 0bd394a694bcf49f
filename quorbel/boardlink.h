// The serial line to the BASIC-52 board: 9600 baud, 8 data bits, 1 stop bit, no parity,
// DTR and RTS off. Received bytes go into the RxRing in arrival order.
//
// On a real device a reader thread runs beside the key loop: it waits in the platform
// for received bytes, stores them in the ring (only it writes the head) and wakes the
// key loop's wait. It reads through a second port record on the same descriptor, so
// the two threads never share a record: the key loop's record only sends.
// On the fake UART of the tests there is no thread: the key loop moves the bytes that
// are due into the ring itself whenever it looks at the ring or waits, so the virtual
// clock stays in one thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/boardline.h"
#include "platform/serial/port.h"
#include "quorbel/rxring.h"

namespace quorbel {

struct BoardLinkState {
  // Key loop: the line (UART set-up and sending, why it could not be opened, how and
  // when it is opened again).
  platform::BoardLine line;
  platform::SerialPort readPort;  // reader thread: receiving (real devices only)
  RxRing ring;
  bool receiving = false;         // between StartReception and EndReception
  bool threaded = false;          // a reader thread runs
  std::thread reader;
  std::atomic<bool> stop{false};
  std::mutex waitLock;            // guards the two flags below
  std::condition_variable arrived;  // the reader stored bytes or failed
  // Set by the key loop while it waits for a byte (on `arrived`) or for a key or a byte
  // (in the keyboard's wait): only then does the reader wake it.
  bool waitingForByte = false;
  bool waitingForKey = false;
  std::string held;               // received bytes that found the ring full (reader side)
  std::atomic<bool> readFailed{false};
  std::string readError;          // set by the reader before readFailed
  bool readErrorShown = false;
  // Notices about a network link that reached the reader (a setting the server
  // refused): handed to the key loop under `waitLock`.
  std::vector<std::string> readNotices;
};


// Closed port, empty ring, no reader; the line's settings are quorbel's (9600 8N1, OUT2
// only, receive interrupt on). The port is opened with platform::BoardLineOpenCom (or
// ...Path, ...Fd, ...Fake) on link.line: on failure line.openError says why and the
// program runs on with a closed port, whose sends are dropped.
void InitBoardLink(BoardLinkState& link);

// The UART set-up: divisor 12 (9600 baud), 8N1, modem control OUT2 only (DTR and RTS
// off), stale received bytes discarded, receive interrupt enabled.
void SetUpUart(BoardLinkState& link);
// Starts filling the ring (the reader thread on a real device). Empties the ring first.
void StartReception(BoardLinkState& link);
// Tells the reader to stop without waiting for it (EndReception then waits).
void RequestEndReception(BoardLinkState& link);
// Stops the reader; bytes still in the ring stay there.
void EndReception(BoardLinkState& link);
// EndReception and close the port.
void CloseBoardLink(BoardLinkState& link);

// Sends one byte; waits until the device took it. Dropped when the port is closed or
// failed.
void SendByte(BoardLinkState& link, uint8_t byte);
void SendText(BoardLinkState& link, const std::string& bytes);

// True when the ring holds an unread byte.
bool ByteReady(BoardLinkState& link);
// The oldest unread byte; only after ByteReady.
uint8_t TakeByte(BoardLinkState& link);

// Waits until a byte is in the ring or timeoutUs passed (keys are not looked at).
// True when a byte is ready. Presents the screen before it waits.
bool WaitForByte(BoardLinkState& link, int64_t timeoutUs);
// Waits until a key is ready, a byte is in the ring, or timeoutUs passed (< 0: no limit).
void WaitForKeyOrByte(BoardLinkState& link, int64_t timeoutUs);

// A failure of the device while in use, once ("" when there is nothing new to tell).
std::string TakeLinkError(BoardLinkState& link);
// The next notice about the link (platform::SerialTakeNotice of either side), or "".
std::string TakeLinkNotice(BoardLinkState& link);

// True when nothing reaches the board: the port is closed or its device failed (seen by
// either side).
bool LinkDown(const BoardLinkState& link);
// Microseconds until the next reopen may be tried (0: now), or -1 when the link is up
// or cannot be reopened.
int64_t UntilReconnectUs(const BoardLinkState& link);
// When the link is down and a reopen is due: opens the same device again, sets the
// line up again (9600 8N1, DTR/RTS off) and restarts reception; bytes still in the
// ring stay. True when the device is back; `told` then says so.
bool TryReconnect(BoardLinkState& link, std::string& told);

}  // namespace quorbel
