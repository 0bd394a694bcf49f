// The boards boardsim can play. The reference board (modes monitor, loader, stream)
// is the kit's firmware on the 8052 core (boardsim/chiprun.h, firmware/); the two
// here are byte machines: a loop-back plug and the BASIC-52 model. Each takes the
// bytes the PC sends and gives back what the board answers; the same machines serve
// as board scripts on the fake UART in tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "boardsim/basicboard.h"

namespace tools {

enum class BoardMode { kEcho, kMonitor, kBasic, kLoader, kStream };

// "echo", "monitor", "basic", "loader", "stream".
bool ParseBoardMode(const std::string& name, BoardMode& mode);
// The name of a mode, as ParseBoardMode takes it.
const char* BoardModeName(BoardMode mode);
// monitor, loader and stream: the reference board running its firmware.
bool IsReferenceBoard(BoardMode mode);

// Download methods send their bytes close together: method 1 one every 40 ms, the
// loader's 60h 00h 00h back to back. Bytes typed in the byte terminal come one per
// Enter, at least a few hundred ms apart. Bytes further apart than this are no download.
// (A pty has no modem lines: boardsim tells a download by this, see boardsim.cpp.)
constexpr int64_t kDownloadByteGapUs = 150000;
// The shortest stream download: method 1 sends nothing below 4 bytes.
constexpr size_t kMinStreamImage = 4;

struct BoardState {
  BoardMode mode = BoardMode::kEcho;
  BasicBoard basic;
};

// Reset state of the board. rom: the code memory for basic (empty: GeneratedRom()).
void BoardInit(BoardState& b, BoardMode mode, const std::vector<uint8_t>& rom = {});
// One byte from the PC at time nowUs; the answer is appended to out.
void BoardFeed(BoardState& b, uint8_t byte, int64_t nowUs, std::string& out);
// Work that is due without input at time nowUs (a statement of a running BASIC
// program). Appends output to out.
void BoardTick(BoardState& b, int64_t nowUs, std::string& out);
// The next time BoardTick has something to do; -1 when it has nothing.
int64_t BoardNextTickUs(const BoardState& b, int64_t nowUs);

}  // namespace tools
