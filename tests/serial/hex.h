// Bytes as "41 FF 00" for the failure output of the serial tests.
#pragma once
#include <string>

inline std::string Hex(const std::string& s) {
  static const char h[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += h[c >> 4];
    out += h[c & 15];
  }
  return out;
}
