// What a USB serial adapter does to the bytes the board sends before the PC sees them:
// it keeps them until its latency timer runs out (16 ms by default on the common
// adapters) or a packet is full, and hands them over in one piece. A board served with
// `--latency MS` passes its bytes through this, so programs meet the delays and chunks
// a real adapter gives. Pure: times are given by the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace tools {

constexpr size_t kUsbPacketBytes = 62;  // the data of one 64-byte packet

struct UsbPiece {
  std::string bytes;
  bool pcFormat = false;  // as boardsim's SendToPc takes it: already in the PC's format
};

struct UsbLine {
  int64_t latencyUs = 0;     // 0: bytes pass at once
  std::deque<UsbPiece> held; // in order
  size_t heldBytes = 0;
  int64_t dueUs = -1;        // when the held bytes go: the timer runs from the first
};

void UsbLineInit(UsbLine& u, int64_t latencyUs);
// Bytes from the board at nowUs.
void UsbLinePut(UsbLine& u, const std::string& bytes, bool pcFormat, int64_t nowUs);
// The pieces due by nowUs (all that is held once the timer ran out or a packet filled).
std::deque<UsbPiece> UsbLineTake(UsbLine& u, int64_t nowUs);
// When the held bytes go; -1 when none are held.
int64_t UsbLineDueUs(const UsbLine& u);

}  // namespace tools
