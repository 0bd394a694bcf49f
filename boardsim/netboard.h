// What a simulated board served over the network sees of the line that a pty hides:
// the PC's modem lines and line format.
//
// Modem lines: RTS is the board's reset. Raising RTS holds the board in reset (a
// running program stops). Releasing RTS boots it: with DTR on into download mode (the
// bytes until RTS rises again are the new program), with DTR off into the program
// last loaded. This is the framing of velko's method 1 (both on, DTR only, the bytes,
// both on, RTS only, both off), of sendfile's pulses, and the reset pulse (RTS only,
// then off) of methods 2 to 4 and Hexedit's Reset.
//
// Line format: the board's UART runs 9600 8N1. A byte the PC sends in another format
// is sampled bit by bit at the board's rate, as a real UART would, so a wrong baud rate
// gives garbage and a 0 where the stop bit belongs is a framing error.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

constexpr int64_t kChipXtalHz = 11059200;  // the board's crystal: 11.0592 MHz

enum class FramingStep {
  kResetHeld,       // RTS rose: the board is held in reset
  kDownloadBegins,  // RTS fell with DTR on: the next bytes are a download
  kDownloadEnds,    // RTS rose during a download: the download is complete
  kBoot,            // RTS fell with DTR off: the board runs its program
};
const char* FramingStepName(FramingStep s);

struct LineFraming {
  bool dtr = false, rts = false;
  bool downloading = false;
};
// Takes the new state of the lines; appends what it means, in order.
void FramingLines(LineFraming& f, bool dtr, bool rts, std::vector<FramingStep>& steps);

struct LineFormat {
  int baud = 9600;
  int dataBits = 8;
  char parity = 'N';  // N O E M S
  int stopBits = 1;
};
constexpr LineFormat kBoardLineFormat{9600, 8, 'N', 1};
std::string LineFormatText(const LineFormat& f);  // "9600 8N1"

// The byte a receiver in format `to` reads when `byte` is sent in format `from`.
// framingError: the receiver's stop bit sample was 0.
uint8_t ReceiveAs(uint8_t byte, const LineFormat& from, const LineFormat& to,
                  bool& framingError);
// For the log: what the board makes of bytes in the PC's format, "" when it reads
// them as sent.
std::string FormatMismatchText(const LineFormat& pc);

}  // namespace tools
