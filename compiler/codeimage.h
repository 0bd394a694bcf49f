// The code image and pattern expansion: a statement's macro pattern is walked two
// characters at a time; hex pairs are placed as bytes, placeholders are expanded.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace compiler {

struct CompilerState;

constexpr int kMaxCodeLength = 2048;  // a statement leaving `length` above this fails
constexpr int kHexTextEntries = 2101; // offsets 0..2100
constexpr int kImageBytes = 2096;     // room of `bytes`; 0..2047 is the image

struct CodeImage {
  // Entry o holds the byte at image offset o as two upper-case hex digits.
  std::array<std::string, kHexTextEntries> hexText;
  std::array<uint8_t, kImageBytes> bytes{};
  // During a compile the offset of the next byte; after it the image size.
  int length = 2;
};

void InitCodeImage(CodeImage& image);

// Two hex digits of a value 0..255. Any other value sets errorCode to 7 and gives the
// digits of its low byte.
std::string ByteToHex(int value, int16_t& errorCode);
// The first two characters as hex digits (0-9, A-F only); anything else sets errorCode
// to 7 (the value is then computed from the characters all the same).
int HexToByte(std::string_view text, int16_t& errorCode);
// True when the text is exactly two hex digits 0-9/A-F.
bool IsHexPair(std::string_view text);

// Places a two-character text at `length` and advances it; the text also goes to the
// listing of the current line. A text that is not two hex digits is a pattern fault:
// errorCode 7. Offsets outside hexText are never written.
void EmitHex(CompilerState& s, std::string_view text);

// Compiles the statement in s.fields into the image (one source line).
void CompileStatement(CompilerState& s);

// Expands one placeholder piece: returns two characters to place, or "**" for none.
std::string ExpandPlaceholder(CompilerState& s, std::string_view piece);

// True for a piece above "FF" in byte order, which makes it a placeholder.
bool IsPlaceholder(std::string_view piece);

// The high byte (StartPage + offset div 256) and low byte of the board address of an
// image offset, as two hex texts each.
std::string BoardHigh(CompilerState& s, int offset);

}  // namespace compiler
