// The reference board's firmware (firmware/board.asm, docs/board.md), built with the
// kit: its ROM image and what the simulated board needs to know of it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace firmware {

// The ROM image as sdas8051 and makebin made it (code address 0 on).
extern const uint8_t kImage[];
extern const size_t kImageSize;

// The board's wiring (P3 pins).
constexpr uint8_t kDtrPin = 0x08;  // P3.3: low while the PC's DTR is on
constexpr uint8_t kMapPin = 0x10;  // P3.4: high = EPROM at code 0000h-7FFFh, low = RAM
constexpr uint32_t kRomBytes = 0x8000;  // the EPROM's window in code memory

// The download record the firmware keeps in internal RAM.
constexpr uint8_t kKind = 0x30;     // 0 none, 1 received (method 1, sendfile), 2 loaded
constexpr uint8_t kLoadHigh = 0x31, kLoadLow = 0x32;
constexpr uint8_t kCountHigh = 0x33, kCountLow = 0x34;   // saturates at FFFFh
constexpr uint8_t kStartHigh = 0x35, kStartLow = 0x36;
constexpr uint8_t kPokes = 0x37;
constexpr uint8_t kKindReceived = 1, kKindLoaded = 2;

// An image is stored in each 16 KB quarter of the RAM, at most this many bytes of it.
constexpr uint32_t kQuarterBytes = 0x4000;
constexpr uint32_t kMaxImageBytes = 0x3F00;

}  // namespace firmware
