// The pieces of the batch compiler velkoc that do not touch the OS: its command line,
// the output name, the Intel HEX form of the image and the conversion of the system's
// code page 437 texts to UTF-8 for the terminal.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace compiler {

struct VelkocOptions {
  std::string tableName;  // empty: VELKO.TAB, looked for in the usual places
  int startPage = 0;
  int startAddress = 51;
  std::string outName;  // empty: derived from the source name; "-": standard output
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::string sourceName;  // "-": standard input
};

constexpr const char* kVelkocUsage =
    "usage: velkoc [OPTION]... SOURCE\n"
    "Compiles a macro source file into a code image for the 8051 board.\n"
    "\n"
    "  -t, --table TABLE   macro table file (default VELKO.TAB: the current folder, then\n"
    "                      beside the program, then the installed share folder)\n"
    "  -p, --page PAGE     start page, the high byte of the board address of offset 0\n"
    "                      (0-255, default 0)\n"
    "  -a, --start START   image offset of the first compiled byte (0-2048, default 51)\n"
    "  -o, --output OUT    image file (default SOURCE up to its first '.' plus .BIN); a\n"
    "                      name ending in .hex or .ihx is written as Intel HEX; - writes\n"
    "                      the image to standard output (the listing then goes to\n"
    "                      standard error)\n"
    "  -q, --quiet         do not print the listing\n"
    "  -h, --help          show this help\n"
    "      --version       show the version\n"
    "\n"
    "SOURCE - reads standard input (then -o is needed). Errors read SOURCE:LINE: report.\n"
    "Exit status: 0 compiled, 1 compile error, 2 usage or file error.\n";

// Parses argv[1..] by the GNU conventions (-qo FILE, -oFILE, --output=FILE, --).
// Returns false with a message (without "velkoc: ") on a usage error.
bool ParseVelkocArgs(const std::vector<std::string>& args, VelkocOptions& opt, std::string& error);

// SOURCE up to the first "." of its file name (looked for from the name's second
// character on, so a leading dot stays) plus ".BIN"; the directory part is kept.
std::string DefaultImageName(const std::string& source);

// True when the name ends in .hex or .ihx, in any case.
bool IsIntelHexName(const std::string& name);

// Intel HEX: 16 data bytes a record, record addresses = baseAddress + offset, EOF record.
std::string ToIntelHex(const uint8_t* data, size_t size, uint32_t baseAddress);

// Code page 437 bytes to UTF-8 (all 256 glyphs; 00h becomes a blank).
std::string Cp437ToUtf8(std::string_view text);

}  // namespace compiler
