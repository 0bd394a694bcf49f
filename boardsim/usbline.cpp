#include "boardsim/usbline.h"

namespace tools {

void UsbLineInit(UsbLine& u, int64_t latencyUs) {
  u = UsbLine();
  u.latencyUs = latencyUs;
}

void UsbLinePut(UsbLine& u, const std::string& bytes, bool pcFormat, int64_t nowUs) {
  if (bytes.empty()) return;
  if (u.held.empty()) u.dueUs = nowUs + u.latencyUs;
  u.held.push_back({bytes, pcFormat});
  u.heldBytes += bytes.size();
  if (u.heldBytes >= kUsbPacketBytes) u.dueUs = nowUs;  // a full packet goes at once
}

std::deque<UsbPiece> UsbLineTake(UsbLine& u, int64_t nowUs) {
  std::deque<UsbPiece> out;
  if (u.held.empty() || nowUs < u.dueUs) return out;
  out.swap(u.held);
  u.heldBytes = 0;
  u.dueUs = -1;
  return out;
}

int64_t UsbLineDueUs(const UsbLine& u) { return u.held.empty() ? -1 : u.dueUs; }

}  // namespace tools
