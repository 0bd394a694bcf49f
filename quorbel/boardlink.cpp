#include "quorbel/boardlink.h"

#include <chrono>

#include "platform/clock.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace quorbel {

namespace {

// How long the reader waits in one go before it looks at its stop flag again.
constexpr int64_t kReaderWaitUs = 200000;

bool IsFake(const BoardLinkState& link) { return link.line.port.fake != nullptr; }

// Moves held bytes into the ring as far as there is room.
void PushHeld(BoardLinkState& link) {
  size_t n = 0;
  while (n < link.held.size() && RxRingPush(link.ring, uint8_t(link.held[n]))) ++n;
  link.held.erase(0, n);
}

// Fake UART only: the bytes that are due now go into the ring, in the key loop's thread.
void PumpFake(BoardLinkState& link) {
  if (!IsFake(link) || !link.receiving) return;
  PushHeld(link);
  if (!link.held.empty()) return;
  platform::SerialReadAvailable(link.line.port, link.held);
  PushHeld(link);
}

// Wakes the key loop if it waits. The waits set their flag and look at the ring under
// the same lock, so either the waiter sees the new bytes or the reader sees the flag.
void NotifyArrived(BoardLinkState& link) {
  bool forByte, forKey;
  {
    std::lock_guard<std::mutex> guard(link.waitLock);
    forByte = link.waitingForByte;
    forKey = link.waitingForKey;
  }
  if (forByte) link.arrived.notify_all();
  if (forKey) platform::WakeKeyWait();
}

void ReaderMain(BoardLinkState* linkPtr) {
  BoardLinkState& link = *linkPtr;
  while (!link.stop.load(std::memory_order_relaxed)) {
    if (!link.held.empty()) {
      // The ring is full: keep the bytes and wait for the key loop to make room, so
      // nothing is overwritten. The device's own buffer holds what comes meanwhile.
      PushHeld(link);
      if (!link.held.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      NotifyArrived(link);
    }
    const platform::SerialWake wake = platform::SerialWait(link.readPort, -1, kReaderWaitUs);
    // Protocol answers come without data too; what they had to say is passed on.
    for (std::string n = platform::SerialTakeNotice(link.readPort); !n.empty();
         n = platform::SerialTakeNotice(link.readPort)) {
      std::lock_guard<std::mutex> guard(link.waitLock);
      link.readNotices.push_back(n);
    }
    if (wake == platform::SerialWake::kData) {
      platform::SerialReadAvailable(link.readPort, link.held);
      PushHeld(link);
      NotifyArrived(link);
    }
    if (wake == platform::SerialWake::kFailed || platform::SerialPortFailed(link.readPort)) {
      link.readError = platform::SerialTakeError(link.readPort);
      if (link.readError.empty())
        link.readError = platform::SerialDisplayName(link.readPort) + ": the device failed";
      link.readFailed.store(true, std::memory_order_release);
      NotifyArrived(link);
      return;
    }
  }
}

// The receive interrupt comes on: from now on received bytes reach the ring.
void EnableReceive(BoardLinkState& link) {
  if (!link.receiving || link.threaded || IsFake(link) || link.line.port.fd < 0) return;
  std::string error;
  if (!platform::SerialOpenReader(link.readPort, link.line.port, error)) {
    link.readError = error;
    link.readFailed.store(true, std::memory_order_release);
    return;
  }
  link.stop.store(false);
  link.threaded = true;
  link.reader = std::thread(ReaderMain, &link);
}

}  // namespace

void InitBoardLink(BoardLinkState& link) {
  if (link.threaded) EndReception(link);
  platform::BoardLineInit(link.line);
  // Divisor 12: 115200 / 12 = 9600 baud; 8 data bits, 1 stop bit, no parity; DTR and
  // RTS off; interrupt on received data.
  link.line.settings = {12, 0x03, 0x01, platform::kMcrOut2};
  link.line.namesAskedFormat = true;
  platform::SerialInit(link.readPort);
  InitRxRing(link.ring);
  link.receiving = false;
  link.threaded = false;
  link.stop.store(false);
  link.held.clear();
  link.readFailed.store(false);
  link.readError.clear();
  link.readErrorShown = false;
  link.readNotices.clear();
  link.waitingForByte = false;
  link.waitingForKey = false;
}

void SetUpUart(BoardLinkState& link) {
  platform::BoardLineApply(link.line);
  // Stale bytes were dropped when reception started; what came since is the board's
  // and waits in the ring.
  if (!link.receiving) platform::SerialFlushInput(link.line.port);
  EnableReceive(link);
}

void StartReception(BoardLinkState& link) {
  InitRxRing(link.ring);
  link.held.clear();
  // Bytes the driver held from before the program opened the port are not the
  // board's answer to anything: they go. From now on every byte reaches the ring,
  // also during the start screen.
  platform::SerialFlushInput(link.line.port);
  link.receiving = true;
  EnableReceive(link);
}

void RequestEndReception(BoardLinkState& link) { link.stop.store(true); }

void EndReception(BoardLinkState& link) {
  if (link.threaded) {
    link.stop.store(true);
    if (link.reader.joinable()) link.reader.join();
    link.threaded = false;
    platform::SerialClose(link.readPort);
  }
  link.receiving = false;
}

void CloseBoardLink(BoardLinkState& link) {
  EndReception(link);
  platform::SerialClose(link.line.port);
}

void SendByte(BoardLinkState& link, uint8_t byte) {
  // The register model reports the transmit holding register as empty at all times
  // and blocks in the write until the device took the byte, so the wait for bit 5 of
  // the line status is the write itself.
  platform::UartOut(link.line.port, platform::kUartData, byte);
}

void SendText(BoardLinkState& link, const std::string& bytes) {
  for (char c : bytes) SendByte(link, uint8_t(c));
}

bool ByteReady(BoardLinkState& link) {
  PumpFake(link);
  return quorbel::ByteReady(link.ring);
}

uint8_t TakeByte(BoardLinkState& link) { return quorbel::TakeByte(link.ring); }

bool WaitForByte(BoardLinkState& link, int64_t timeoutUs) {
  if (ByteReady(link)) return true;
  platform::PresentScreen();
  if (timeoutUs <= 0) return false;
  if (IsFake(link)) {
    if (link.receiving && link.held.empty()) platform::UartWaitData(link.line.port, timeoutUs);
    else platform::SleepUs(timeoutUs);
    return ByteReady(link);
  }
  if (!link.threaded || link.readFailed.load(std::memory_order_acquire)) {
    platform::SleepUs(timeoutUs);
    return ByteReady(link);
  }
  std::unique_lock<std::mutex> lock(link.waitLock);
  link.waitingForByte = true;
  link.arrived.wait_for(lock, std::chrono::microseconds(timeoutUs), [&] {
    return quorbel::ByteReady(link.ring) || link.readFailed.load(std::memory_order_acquire);
  });
  link.waitingForByte = false;
  return quorbel::ByteReady(link.ring);
}

void WaitForKeyOrByte(BoardLinkState& link, int64_t timeoutUs) {
  if (ByteReady(link)) return;
  if (IsFake(link) && link.receiving && link.line.port.fake && !link.line.port.fake->toPc.empty()) {
    // The next byte of the board's script is due at a known time: wait no longer.
    const int64_t due = link.line.port.fake->toPc.front().atUs - platform::NowUs();
    const int64_t untilByte = due < 0 ? 0 : due;
    if (timeoutUs < 0 || untilByte < timeoutUs) timeoutUs = untilByte;
  }
  if (link.threaded) {
    bool ready;
    {
      std::lock_guard<std::mutex> guard(link.waitLock);
      link.waitingForKey = true;
      // A failure not yet told ends the wait; once told, the dead reader has nothing
      // more to say and the wait is an ordinary key wait.
      ready = quorbel::ByteReady(link.ring) ||
              (link.readFailed.load(std::memory_order_acquire) && !link.readErrorShown);
    }
    if (!ready) platform::KeyWait(timeoutUs);
    std::lock_guard<std::mutex> guard(link.waitLock);
    link.waitingForKey = false;
    return;
  }
  platform::KeyWait(timeoutUs);
  PumpFake(link);
}

std::string TakeLinkNotice(BoardLinkState& link) {
  std::string n = platform::BoardLineTakeNotice(link.line);
  if (!n.empty()) return n;
  std::lock_guard<std::mutex> guard(link.waitLock);
  if (link.readNotices.empty()) return "";
  n = link.readNotices.front();
  link.readNotices.erase(link.readNotices.begin());
  return n;
}

std::string TakeLinkError(BoardLinkState& link) {
  std::string error = platform::BoardLineTakeFailure(link.line);
  if (error.empty() && link.readFailed.load(std::memory_order_acquire) && !link.readErrorShown) {
    link.readErrorShown = true;
    error = link.readError;
  }
  return error;
}

bool LinkDown(const BoardLinkState& link) {
  return platform::BoardLineLost(link.line) || link.readFailed.load(std::memory_order_acquire);
}

int64_t UntilReconnectUs(const BoardLinkState& link) {
  if (!LinkDown(link) || !platform::BoardLineCanReopen(link.line)) return -1;
  // A loss the key loop has not looked at yet: the look is due now.
  if (!link.line.down) return 0;
  return platform::BoardLineUntilTryUs(link.line);
}

bool TryReconnect(BoardLinkState& link, std::string& told) {
  platform::BoardLine& line = link.line;
  // The reader's failure is the line's too.
  if (!line.down && link.readFailed.load(std::memory_order_acquire))
    platform::BoardLineSetDown(line);
  if (line.down && platform::BoardLineUntilTryUs(line) == 0) {
    // The old reader ended with its failure; it goes first, so the device's lock is free
    // for the new open.
    const bool wasReceiving = link.receiving || link.threaded;
    EndReception(link);
    link.receiving = wasReceiving;
  }
  const platform::BoardLineNews news = platform::BoardLineWatch(line, [&link](platform::BoardLine&) {
    link.readFailed.store(false);
    link.readError.clear();
    link.readErrorShown = false;
    SetUpUart(link);
  });
  if (news != platform::BoardLineNews::kBack) return false;
  told = platform::BoardLineTakeNotice(line);
  return true;
}

}  // namespace quorbel
