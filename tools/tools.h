// The five board tools. Each entry point runs the tool's steps on an open link and a
// console and returns the exit code; toolmain.cpp wraps them into programs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/seriallink.h"
#include "tools/toolconsole.h"

namespace tools {

int RomdumpMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>& args);
int PortdemoMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>& args);
int SendfileMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>& args);
int SfrdemoMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>& args);
int EchotestMain(SerialLink& link, ToolConsole& con, const std::vector<std::string>& args);

// romdump's file, and the name it has until all 8192 bytes are in.
constexpr const char* kRomFileName = "BASIC52.BIN";
constexpr const char* kRomPartName = "BASIC52.BIN.part";
constexpr int kRomSize = 8192;

// romdump's progress line after `done` bytes in `elapsedUs`: "romdump: 512 of 8192
// bytes (6 %), about 65 s left".
std::string RomdumpProgressText(int done, int64_t elapsedUs);

// The whole-number part of v, low 8 bits (also for negative and huge values).
uint8_t WholePartLowByte(double v);

// sendfile's pause parameter: a whole number of milliseconds; missing, malformed,
// negative or absurdly large (over 10 minutes) gives 0.
int64_t ParsePauseMs(const std::string& text);

// The monitor's two commands.
void WriteSfr(SerialLink& link, uint8_t address, uint8_t value);
uint8_t ReadSfr(SerialLink& link, uint8_t address);
constexpr uint8_t kSfrSp = 0x81, kSfrPcon = 0x87, kSfrP1 = 0x90;

// Writes the reason why a tool stops on a silent or failed link, or on the
// interpreter's error answer (link.answerError), and returns the exit code for it.
int ReportLinkTrouble(SerialLink& link, ToolConsole& con, const std::string& tool,
                      const std::string& what);

}  // namespace tools
