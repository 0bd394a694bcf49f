// The 8250 register model of the serial layer: what the board software writes to and
// reads from the UART's registers, turned into bytes, line formats and modem lines of
// the port's back end.
#include <vector>

#include "platform/serial/port.h"
#include "platform/serial/backend.h"

namespace platform {
namespace {

using namespace serialdetail;

void ApplyFormat(SerialPort& p) {
  SerialSettings s = DecodeLineControl(p.lcr, p.divisor);
  if (p.fake)
    FakeApplyFormat(p, s);
  else if (p.net != SerialPort::Net::kNone)
    NetApplyFormat(p, s);
  else
    TtyApplyFormat(p, s);
  // A zero from the driver proves nothing: ask the device what it runs now. A network
  // port learns its settings later from the server's answers, which tell their own
  // refusals, so it is not asked here.
  if (p.net != SerialPort::Net::kNone) return;
  SerialSettings got;
  std::string error;
  if (p.failed || !SerialReadBackSettings(p, got, error)) return;
  const std::string note = FormatShortfallText(s, got, p.lineless);
  // Each shortfall is told once while the port is open: switching back and forth
  // between mark and space on a driver that takes neither says each of them once.
  if (!note.empty()) AddNotice(p, note);
}

std::string ParityWords(char parity) {
  switch (parity) {
    case 'M': return "mark parity";
    case 'S': return "space parity";
    case 'O': return "odd parity";
    case 'E': return "even parity";
    default: return "no parity";
  }
}

void ApplyModemLines(SerialPort& p) {
  bool dtr = p.mcr & kMcrDtr, rts = p.mcr & kMcrRts;
  if (p.fake)
    FakeApplyModemLines(p, dtr, rts);
  else if (p.net != SerialPort::Net::kNone)
    NetApplyModemLines(p, dtr, rts);
  else
    TtyApplyModemLines(p, dtr, rts);
}

}  // namespace

// ---- line format ------------------------------------------------------------

SerialSettings DecodeLineControl(uint8_t lcr, uint16_t divisor) {
  SerialSettings s;
  s.baud = divisor ? 115200 / divisor : 0;
  s.dataBits = 5 + (lcr & 0x03);
  s.stopBits = (lcr & 0x04) ? 2 : 1;
  if (!(lcr & 0x08))
    s.parity = 'N';
  else if (lcr & 0x20)
    s.parity = (lcr & 0x10) ? 'S' : 'M';  // stick parity: even-select clear = bit 1
  else
    s.parity = (lcr & 0x10) ? 'E' : 'O';
  return s;
}

std::string SettingsText(const SerialSettings& s) {
  return std::to_string(s.baud) + " " + std::to_string(s.dataBits) + s.parity +
         std::to_string(s.stopBits);
}

std::string FormatShortfallText(const SerialSettings& asked, const SerialSettings& got,
                                bool lineless) {
  std::vector<std::string> missed;
  if (asked.baud > 0 && got.baud != asked.baud)
    missed.push_back(std::to_string(asked.baud) + " baud");
  if (!lineless && got.dataBits != asked.dataBits)
    missed.push_back(std::to_string(asked.dataBits) + " data bits");
  if (!lineless && got.parity != asked.parity) missed.push_back(ParityWords(asked.parity));
  if (got.stopBits != asked.stopBits)
    missed.push_back(asked.stopBits == 2 ? "2 stop bits" : "1 stop bit");
  if (missed.empty()) return "";
  std::string text = "the driver did not take ";
  for (size_t i = 0; i < missed.size(); ++i) {
    if (i > 0) text += i + 1 == missed.size() ? " and " : ", ";
    text += missed[i];
  }
  return text + " (the line runs " + SettingsText(got) + ")";
}

// ---- registers ---------------------------------------------------------------

void UartOut(SerialPort& p, int offset, uint8_t value) {
  if (!SerialIsOpen(p)) return;
  bool dlab = p.lcr & kLcrDivisorAccess;
  switch (offset) {
    case kUartData:
      if (dlab)
        p.divisor = uint16_t((p.divisor & 0xFF00) | value);
      else
        Transmit(p, value);
      break;
    case kUartInterrupt:
      if (dlab)
        p.divisor = uint16_t((p.divisor & 0x00FF) | (value << 8));
      else
        p.ier = value;
      break;
    case kUartLineControl:
      p.lcr = value;
      if (!(value & kLcrDivisorAccess)) {
        SerialDrain(p);
        ApplyFormat(p);
      }
      break;
    case kUartModemControl:
      p.mcr = value;
      ApplyModemLines(p);
      break;
    case 7:
      p.scratch = value;
      break;
    default:
      break;  // identification, status: read only
  }
}

uint8_t UartIn(SerialPort& p, int offset) {
  if (!SerialIsOpen(p)) return 0xFF;
  bool dlab = p.lcr & kLcrDivisorAccess;
  switch (offset) {
    case kUartData:
      if (dlab) return uint8_t(p.divisor & 0xFF);
      return DataReady(p) ? TakeRx(p) : p.lastRx;
    case kUartInterrupt:
      return dlab ? uint8_t(p.divisor >> 8) : p.ier;
    case kUartIdent:
      return 0x01;
    case kUartLineControl:
      return p.lcr;
    case kUartModemControl:
      return p.mcr;
    case kUartLineStatus:
      return uint8_t(kLsrThrEmpty | kLsrTxIdle | (DataReady(p) ? kLsrDataReady : 0));
    case kUartModemStatus:
      if (p.fake) return p.fake->modemStatus;
      return p.net != SerialPort::Net::kNone ? NetModemStatus(p) : TtyModemStatus(p);
    case 7:
      return p.scratch;
    default:
      return 0xFF;
  }
}

}  // namespace platform
