#include "boardsim/boards.h"

namespace tools {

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

bool IsReferenceBoard(BoardMode mode) {
  return mode == BoardMode::kMonitor || mode == BoardMode::kLoader || mode == BoardMode::kStream;
}

void BoardInit(BoardState& b, BoardMode mode, const std::vector<uint8_t>& rom) {
  b = BoardState();
  b.mode = mode;
  BasicInit(b.basic, rom.empty() ? GeneratedRom() : rom);
}

void BoardFeed(BoardState& b, uint8_t byte, int64_t nowUs, std::string& out) {
  switch (b.mode) {
    case BoardMode::kEcho:
      out.push_back(char(byte));
      break;
    case BoardMode::kBasic:
      BasicFeed(b.basic, byte, nowUs, out);
      break;
    default:
      break;  // the reference board runs on the core
  }
}

void BoardTick(BoardState& b, int64_t nowUs, std::string& out) {
  if (b.mode == BoardMode::kBasic) BasicTick(b.basic, nowUs, out);
}

int64_t BoardNextTickUs(const BoardState& b, int64_t nowUs) {
  if (b.mode == BoardMode::kBasic) return BasicNextUs(b.basic, nowUs);
  return -1;
}

}  // namespace tools
