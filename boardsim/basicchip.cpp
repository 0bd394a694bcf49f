#include "boardsim/basicchip.h"

#include <cctype>

#include "platform/files/files.h"

namespace tools {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::toupper((unsigned char)c));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of one record line after its ':'; false when a character is no hex digit
// or the count is odd.
bool RecordBytes(const std::string& line, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if ((line.size() - 1) % 2) return false;
  for (size_t i = 1; i + 1 < line.size(); i += 2) {
    const int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(uint8_t(hi << 4 | lo));
  }
  return true;
}

}  // namespace

bool ParseIntelHex(const std::string& text, size_t limit, std::vector<uint8_t>& image,
                   std::string& error) {
  image.clear();
  size_t pos = 0;
  int lineNo = 0;
  bool ended = false;
  while (pos < text.size() && !ended) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    std::vector<uint8_t> rec;
    if (line[0] != ':' || !RecordBytes(line, rec) || rec.size() < 5 ||
        rec.size() != size_t(rec[0]) + 5) {
      error = where + "not an Intel HEX record";
      return false;
    }
    uint8_t sum = 0;
    for (uint8_t b : rec) sum = uint8_t(sum + b);
    if (sum != 0) {
      error = where + "wrong checksum";
      return false;
    }
    const size_t address = size_t(rec[1]) << 8 | rec[2];
    switch (rec[3]) {
      case 0x00:
        if (address + rec[0] > limit) {
          error = where + "data beyond the code memory (at most " + std::to_string(limit) +
                  " bytes from 0000h)";
          return false;
        }
        if (image.size() < address + rec[0]) image.resize(address + rec[0], 0xFF);
        for (size_t i = 0; i < rec[0]; ++i) image[address + i] = rec[4 + i];
        break;
      case 0x01:
        ended = true;
        break;
      default:
        error = where + "record type " + std::to_string(rec[3]) +
                " (only data and end records belong in an 8 KB image)";
        return false;
    }
  }
  if (!ended) {
    error = "no end record: the file is cut short";
    return false;
  }
  return true;
}

bool LoadBasicImage(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
  std::string bytes;
  // A HEX file of 8 KB is under 24 KB; anything far larger is no image.
  if (!platform::ReadFileBytes(path, bytes, error, 1 << 20)) return false;
  if (!bytes.empty() && bytes[0] == ':') {
    if (!ParseIntelHex(bytes, kBasicImageBytes, image, error)) {
      error = path + ": " + error;
      return false;
    }
    return true;
  }
  if (bytes.size() > kBasicImageBytes) {
    error = path + ": " + std::to_string(bytes.size()) +
            " bytes; the interpreter's code memory 0000h-1FFFh holds 8192";
    return false;
  }
  if (bytes.empty()) {
    error = path + ": empty, no image";
    return false;
  }
  image.assign(bytes.begin(), bytes.end());
  return true;
}

void BasicChipWire(ChipRun& r) { r.xramBytes = kBasicRamBytes; }

bool BasicChipHeldInReset(FramingStep step) {
  return step == FramingStep::kResetHeld || step == FramingStep::kDownloadEnds;
}

}  // namespace tools
