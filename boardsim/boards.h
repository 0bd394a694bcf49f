// The board programs boardsim can play, as byte machines: each takes the bytes the PC
// sends (with the time they came) and gives back what the board answers. The same
// machines serve as board scripts on the fake UART in tests.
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

// An image a transfer delivered.
struct BoardImage {
  std::vector<uint8_t> bytes;
  uint16_t loadAddress = 0;   // loader: address given with 60h; stream: 0
  bool hasStart = false;      // loader: the 61h command came
  uint16_t startAddress = 0;  // its address
  struct Poke { uint16_t address; uint8_t value; };
  std::vector<Poke> pokes;    // loader: 62h commands
  int64_t longestGapUs = 0;   // stream: the longest pause between two of its bytes
  uint64_t cutBytes = 0;      // bytes past kBoardMemoryBytes, not kept
};

// An 8051 addresses 64 KB: what a transfer sends beyond that the board cannot hold. The
// image keeps the first 64 KB; the rest is counted and said.
constexpr size_t kBoardMemoryBytes = 65536;
// Appends `byte` to the image, or counts it as cut once it is full.
void ImageAppend(BoardImage& image, uint8_t byte);

// Download methods send their bytes close together: method 1 one every 40 ms, the
// loader's 60h 00h 00h back to back. Bytes typed in the byte terminal come one per
// Enter, at least a few hundred ms apart. Bytes further apart than this are no download.
constexpr int64_t kDownloadByteGapUs = 150000;
// The shortest stream download: method 1 sends nothing below 4 bytes.
constexpr size_t kMinStreamImage = 4;

// Loader of download methods 2-4.
enum class LoaderPhase { kIdle, kCode, kCodeByte, kEnd };

struct BoardState {
  BoardMode mode = BoardMode::kEcho;
  // monitor: a register file with reset values; cmd/arguments being received
  uint8_t sfr[256] = {};
  int monitorCmd = 0;
  std::vector<uint8_t> monitorArgs;
  // loader
  LoaderPhase loaderPhase = LoaderPhase::kIdle;
  std::vector<uint8_t> loaderHeader;  // 60h and its two address bytes
  int64_t loaderHeaderLastUs = 0;     // when the last of them came
  std::vector<uint8_t> loaderCommand; // 61h/62h and its arguments
  uint8_t loaderReply = 0x06;         // the byte sent before each code byte
  // stream
  int64_t streamGapUs = 500000;       // silence that ends a transfer
  int64_t lastByteUs = 0;
  // basic
  BasicBoard basic;
  // the transfer being received and the finished one
  BoardImage receiving;
  bool imageReady = false;
  BoardImage image;
};

// Reset state of the board. rom: the code memory for basic (empty: GeneratedRom()).
void BoardInit(BoardState& b, BoardMode mode, const std::vector<uint8_t>& rom = {});
// One byte from the PC at time nowUs; the answer is appended to out.
void BoardFeed(BoardState& b, uint8_t byte, int64_t nowUs, std::string& out);
// Work that is due without input at time nowUs (a transfer ended by silence, a
// statement of a running BASIC program). Appends output to out.
void BoardTick(BoardState& b, int64_t nowUs, std::string& out);
// The next time BoardTick has something to do; -1 when it has nothing.
int64_t BoardNextTickUs(const BoardState& b, int64_t nowUs);
// Takes a finished image (true once per transfer).
bool BoardTakeImage(BoardState& b, BoardImage& image);
// True when the loader just saw the start of a new transfer (60h 00h 00h); used to stop a
// program started from the last image, as the board's reset would.
bool BoardLoaderBusy(const BoardState& b);
// Whether a finished stream burst is a new download that replaces a running program:
// at least kMinStreamImage bytes, none more than kDownloadByteGapUs after the one before.
// Anything else (bytes typed in the terminal) was meant for the program.
bool StreamBurstIsDownload(const BoardImage& image);

// One line describing an image: "image 53 bytes at 0000h, start 7400h, 3 pokes".
std::string BoardImageSummary(const BoardImage& image);

}  // namespace tools
