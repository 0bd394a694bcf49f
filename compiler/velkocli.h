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
  std::string tableName = "VELKO.TAB";
  int startPage = 0;
  int startAddress = 51;
  std::string outName;  // empty: derived from the source name
  bool quiet = false;
  bool help = false;
  std::string sourceName;
};

constexpr const char* kVelkocUsage =
    "usage: velkoc [-t TABLE] [-p PAGE] [-a START] [-o OUT] [-q] SOURCE\n"
    "  -t TABLE  macro table file (default VELKO.TAB in the current directory)\n"
    "  -p PAGE   start page, the high byte of the board address of offset 0 (0-255, default 0)\n"
    "  -a START  image offset of the first compiled byte (0-2048, default 51)\n"
    "  -o OUT    image file (default SOURCE up to its first '.' plus .BIN);\n"
    "            a name ending in .hex or .ihx is written as Intel HEX\n"
    "  -q        do not print the listing\n";

// Parses argv[1..]. Returns false with a message (without "velkoc: ") on a usage error.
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
