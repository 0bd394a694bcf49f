// The board with the BASIC-52 interpreter, as the user's own chip: its image (8 KB of
// code memory at 0000h-1FFFh, copied off the chip with romdump) runs unchanged on the
// kit's 8052 core at 11.0592 MHz, with 32 KB of external RAM at 0000h, port 1 as PORT1
// shows it and the serial port at its pins. Nothing of the image is patched and no baud
// rate is stored for it: it times the first blank on RXD as on the real board.
//
// RTS is the board's reset, as on the other boards served over the network: rising
// holds the chip in reset, falling lets it start again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "boardsim/chiprun.h"
#include "boardsim/netboard.h"

namespace tools {

constexpr size_t kBasicImageBytes = 8192;  // the chip's mask ROM: 0000h-1FFFh
constexpr uint32_t kBasicRamBytes = 32768; // the board's RAM: 0000h-7FFFh

// The image in `path`: up to 8192 bytes as they are (what romdump writes), or Intel HEX
// records within 0000h-1FFFh (recognised by the ':' that starts the file). False with a
// message naming the file and the reason.
bool LoadBasicImage(const std::string& path, std::vector<uint8_t>& image, std::string& error);
// Intel HEX text to bytes from address 0 (gaps FFh, as an empty EPROM reads); data
// records and the end record only; every record's checksum is checked. Addresses at or
// above `limit` are refused. `error` says which line is wrong and why.
bool ParseIntelHex(const std::string& text, size_t limit, std::vector<uint8_t>& image,
                   std::string& error);

// The core wired as the BASIC board: its RAM size (call before ChipRunStart).
void BasicChipWire(ChipRun& r);
// What a step of the modem lines does to the board: true when the chip is to be held in
// reset (RTS rose), false when it starts again (RTS fell, with DTR either way).
bool BasicChipHeldInReset(FramingStep step);

}  // namespace tools
