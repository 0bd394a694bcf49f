#include "boardsim/boards.h"

#include <algorithm>
#include <cstdio>

namespace tools {
namespace {

void MonitorFeed(BoardState& b, uint8_t byte, std::string& out) {
  if (b.monitorCmd == 0) {
    if (byte == 1 || byte == 2) {
      b.monitorCmd = byte;
      b.monitorArgs.clear();
    }
    return;  // anything else is no command
  }
  b.monitorArgs.push_back(byte);
  if (b.monitorCmd == 1 && b.monitorArgs.size() == 2) {
    b.sfr[b.monitorArgs[0]] = b.monitorArgs[1];
    b.monitorCmd = 0;
  } else if (b.monitorCmd == 2) {
    out.push_back(char(b.sfr[b.monitorArgs[0]]));
    b.monitorCmd = 0;
  }
}

void LoaderEndByte(BoardState& b, uint8_t byte) {
  std::vector<uint8_t>& c = b.loaderCommand;
  if (c.empty()) {
    if (byte == 0x61 || byte == 0x62) c.push_back(byte);
    return;  // the 00h bytes between the commands
  }
  c.push_back(byte);
  if (c[0] == 0x62 && c.size() == 4) {
    b.receiving.pokes.push_back({uint16_t(c[1] << 8 | c[2]), c[3]});
    c.clear();
  } else if (c[0] == 0x61 && c.size() == 3) {
    b.receiving.hasStart = true;
    b.receiving.startAddress = uint16_t(c[1] << 8 | c[2]);
    c.clear();
    b.image = b.receiving;
    b.imageReady = true;
    b.receiving = BoardImage();
    b.loaderPhase = LoaderPhase::kIdle;
  }
}

void LoaderFeed(BoardState& b, uint8_t byte, int64_t nowUs, std::string& out) {
  switch (b.loaderPhase) {
    case LoaderPhase::kIdle: {
      // Wait for 60h hi lo; bytes before it (the zero burst of method 4) are noise. The
      // PC sends the three back to back: a header byte that comes late starts over, so
      // 96, 0, 0 typed to a running program are no new transfer.
      std::vector<uint8_t>& h = b.loaderHeader;
      if (!h.empty() && nowUs - b.loaderHeaderLastUs > kDownloadByteGapUs) h.clear();
      if (h.empty() && byte != 0x60) return;
      h.push_back(byte);
      b.loaderHeaderLastUs = nowUs;
      if (h.size() == 3) {
        b.receiving = BoardImage();
        b.receiving.loadAddress = uint16_t(h[1] << 8 | h[2]);
        h.clear();
        b.loaderPhase = LoaderPhase::kCode;
        out.push_back(char(b.loaderReply));  // ready for the first code byte
      }
      return;
    }
    case LoaderPhase::kCode:
      if (byte == 0x01) {
        b.loaderPhase = LoaderPhase::kCodeByte;
        return;
      }
      b.loaderPhase = LoaderPhase::kEnd;
      b.loaderCommand.clear();
      LoaderEndByte(b, byte);
      return;
    case LoaderPhase::kCodeByte:
      ImageAppend(b.receiving, byte);
      b.loaderPhase = LoaderPhase::kCode;
      out.push_back(char(b.loaderReply));  // ready for the next one (or the end)
      return;
    case LoaderPhase::kEnd:
      LoaderEndByte(b, byte);
      return;
  }
}

}  // namespace

const struct { const char* name; BoardMode mode; } kModeRows[] = {
    {"echo", BoardMode::kEcho},     {"monitor", BoardMode::kMonitor},
    {"basic", BoardMode::kBasic},   {"loader", BoardMode::kLoader},
    {"stream", BoardMode::kStream}};

bool ParseBoardMode(const std::string& name, BoardMode& mode) {
  for (const auto& r : kModeRows)
    if (name == r.name) {
      mode = r.mode;
      return true;
    }
  return false;
}

const char* BoardModeName(BoardMode mode) {
  for (const auto& r : kModeRows)
    if (mode == r.mode) return r.name;
  return "?";
}

void BoardInit(BoardState& b, BoardMode mode, const std::vector<uint8_t>& rom) {
  b = BoardState();
  b.mode = mode;
  // Reset values of the 8051's registers the monitor is asked for.
  b.sfr[0x81] = 0x07;  // SP
  b.sfr[0x80] = b.sfr[0x90] = b.sfr[0xA0] = b.sfr[0xB0] = 0xFF;  // P0..P3
  BasicInit(b.basic, rom.empty() ? GeneratedRom() : rom);
}

void BoardFeed(BoardState& b, uint8_t byte, int64_t nowUs, std::string& out) {
  switch (b.mode) {
    case BoardMode::kEcho:
      out.push_back(char(byte));
      break;
    case BoardMode::kMonitor:
      MonitorFeed(b, byte, out);
      break;
    case BoardMode::kBasic:
      BasicFeed(b.basic, byte, nowUs, out);
      break;
    case BoardMode::kLoader:
      LoaderFeed(b, byte, nowUs, out);
      break;
    case BoardMode::kStream:
      if (!b.receiving.bytes.empty())
        b.receiving.longestGapUs = std::max(b.receiving.longestGapUs, nowUs - b.lastByteUs);
      ImageAppend(b.receiving, byte);
      break;
  }
  b.lastByteUs = nowUs;
}

void BoardTick(BoardState& b, int64_t nowUs, std::string& out) {
  if (b.mode == BoardMode::kStream && !b.receiving.bytes.empty() &&
      nowUs - b.lastByteUs >= b.streamGapUs) {
    b.image = b.receiving;
    b.imageReady = true;
    b.receiving = BoardImage();
  }
  if (b.mode == BoardMode::kBasic) BasicTick(b.basic, nowUs, out);
}

int64_t BoardNextTickUs(const BoardState& b, int64_t nowUs) {
  if (b.mode == BoardMode::kStream && !b.receiving.bytes.empty())
    return b.lastByteUs + b.streamGapUs;
  if (b.mode == BoardMode::kBasic) return BasicNextUs(b.basic, nowUs);
  return -1;
}

bool BoardTakeImage(BoardState& b, BoardImage& image) {
  if (!b.imageReady) return false;
  image = b.image;
  b.imageReady = false;
  return true;
}

bool BoardLoaderBusy(const BoardState& b) {
  return b.mode == BoardMode::kLoader && b.loaderPhase != LoaderPhase::kIdle;
}

bool StreamBurstIsDownload(const BoardImage& image) {
  return image.bytes.size() >= kMinStreamImage && image.longestGapUs <= kDownloadByteGapUs;
}

void ImageAppend(BoardImage& image, uint8_t byte) {
  if (image.bytes.size() < kBoardMemoryBytes)
    image.bytes.push_back(byte);
  else
    ++image.cutBytes;
}

std::string BoardImageSummary(const BoardImage& image) {
  char buf[128];
  snprintf(buf, sizeof buf, "image %zu bytes at %04Xh", image.bytes.size(), image.loadAddress);
  std::string s = buf;
  if (image.hasStart) {
    snprintf(buf, sizeof buf, ", start %04Xh", image.startAddress);
    s += buf;
  }
  if (!image.pokes.empty()) s += ", " + std::to_string(image.pokes.size()) + " pokes";
  if (image.cutBytes)
    s += "; " + std::to_string(image.cutBytes) + " more bytes cut: the board holds " +
         std::to_string(kBoardMemoryBytes);
  return s;
}

}  // namespace tools
