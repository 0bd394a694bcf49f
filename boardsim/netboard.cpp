#include "boardsim/netboard.h"

namespace tools {

const char* FramingStepName(FramingStep s) {
  switch (s) {
    case FramingStep::kResetHeld: return "reset held";
    case FramingStep::kDownloadBegins: return "download begins";
    case FramingStep::kDownloadEnds: return "download ends";
    case FramingStep::kBoot: return "boot";
  }
  return "?";
}

void FramingLines(LineFraming& f, bool dtr, bool rts, std::vector<FramingStep>& steps) {
  if (rts && !f.rts) {
    if (f.downloading) {
      f.downloading = false;
      steps.push_back(FramingStep::kDownloadEnds);
    }
    steps.push_back(FramingStep::kResetHeld);
  } else if (!rts && f.rts) {
    if (dtr) {
      f.downloading = true;
      steps.push_back(FramingStep::kDownloadBegins);
    } else {
      steps.push_back(FramingStep::kBoot);
    }
  }
  f.dtr = dtr;
  f.rts = rts;
}

std::string LineFormatText(const LineFormat& f) {
  return std::to_string(f.baud) + " " + std::to_string(f.dataBits) + f.parity +
         std::to_string(f.stopBits);
}

namespace {

// The line level of a sent frame at bit time i (0 = start bit), idle (1) after it.
int FrameBit(uint8_t byte, const LineFormat& f, int i) {
  if (i == 0) return 0;
  int d = i - 1;
  if (d < f.dataBits) return (byte >> d) & 1;
  if (f.parity != 'N' && d == f.dataBits) {
    int ones = 0;
    for (int b = 0; b < f.dataBits; ++b) ones += (byte >> b) & 1;
    switch (f.parity) {
      case 'E': return ones & 1;
      case 'O': return !(ones & 1);
      case 'M': return 1;
      default: return 0;  // 'S'
    }
  }
  return 1;  // stop bits, then idle
}

}  // namespace

uint8_t ReceiveAs(uint8_t byte, const LineFormat& from, const LineFormat& to,
                  bool& framingError) {
  // The receiver samples the middle of each of its bit cells, timed from the falling
  // edge of the start bit. Times in units of 1 / (from.baud * to.baud) s, so that both
  // bit lengths are whole numbers.
  const int64_t fromBit = to.baud, toBit = from.baud;
  auto sample = [&](int cell) {
    int64_t t = toBit * cell + toBit / 2;
    return FrameBit(byte, from, int(t / fromBit));
  };
  uint8_t out = 0;
  for (int b = 0; b < to.dataBits; ++b) out = uint8_t(out | (sample(1 + b) << b));
  int stopCell = 1 + to.dataBits + (to.parity != 'N' ? 1 : 0);
  framingError = sample(stopCell) == 0;
  return out;
}

std::string FormatMismatchText(const LineFormat& pc) {
  const LineFormat& board = kBoardLineFormat;
  std::string at = "line " + LineFormatText(pc) + ", board " + LineFormatText(board) + ": ";
  if (pc.baud != board.baud) return at + "wrong baud rate, the board reads garbage";
  if (pc.dataBits != board.dataBits)
    return at + "wrong data size, the board reads the bits after them as data";
  if (pc.parity == 'S' || pc.parity == 'E' || pc.parity == 'O')
    return at + "the parity bit lands in the stop bit: a 0 there is a framing error";
  return "";
}

}  // namespace tools
