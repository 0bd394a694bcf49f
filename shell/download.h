// Sending the code image to the board: a byte stream framed by the modem lines
// (method 1), a byte-by-byte exchange with the board's loader (methods 2 to 4), or an
// external program that gets the image as WORK.BIN (method 5).
#pragma once
#include <cstdint>
#include <string>

#include "platform/process.h"
#include "shell/shell.h"

namespace shell {

// Opens the download window, runs the method DownloadMethod names and closes it.
void Download(ShellState& s);

void StreamLoad(ShellState& s);
void MonitorLoad(ShellState& s, int method);
void ExternalLoad(ShellState& s);

// 62h, address high, address low, value.
void PokeByte(uint16_t address, uint8_t value);

// How method 5's program ended, in words: "sendfile: beendet mit Status 0",
// "...: beendet mit Exit-Status 3", "...: durch Signal 15 beendet", "...: nicht gestartet".
std::string LoaderResultText(const std::string& program, const platform::ProcessResult& r);

// Method 5's external program and its parameters, from VELKO_LOADER and
// VELKO_LOADER_ARGS (split at blanks).
void ReadLoaderEnvironment(Settings& settings);

}  // namespace shell
