#include "platform/files/textformat.h"

#include <algorithm>
#include <cstring>

#include "platform/terminal/screen.h"

namespace platform {

namespace {

constexpr char kCR = 0x0D;
constexpr char kLF = 0x0A;
constexpr char kTab = 0x09;
constexpr char32_t kWhiteCircle = 0x25CB;  // the PC glyph of 09h

// Decodes one strictly valid UTF-8 character at `at` (no overlong forms, no surrogates,
// nothing above U+10FFFF). Returns its length, or 0 when the bytes are not one.
size_t DecodeUtf8(std::string_view s, size_t at, char32_t& ch) {
  const unsigned char b = static_cast<unsigned char>(s[at]);
  size_t extra;
  char32_t min;
  if (b < 0x80) {
    ch = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    extra = 1, min = 0x80, ch = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, min = 0x800, ch = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, min = 0x10000, ch = b & 0x07;
  } else {
    return 0;
  }
  if (at + extra >= s.size()) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[at + k]);
    if ((c & 0xC0) != 0x80) return 0;
    ch = (ch << 6) | (c & 0x3F);
  }
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
  return extra + 1;
}

bool AllowedAscii(unsigned char b) {
  return (b >= 0x20 && b < 0x7F) || b == kTab || b == kCR || b == kLF;
}

// Eight bytes at once: true when all of them are printable ASCII (20h..7Eh), so that a
// scan may pass over them. Bytes below 20h are found by the borrow of a subtraction,
// 7Fh as a zero after an exclusive or, bytes from 80h by their top bit.
bool PrintableWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kTops = 0x8080808080808080ULL;
  const uint64_t below = (w - kOnes * 0x20) & ~w & kTops;
  const uint64_t del = w ^ (kOnes * 0x7F);
  const uint64_t isDel = (del - kOnes) & ~del & kTops;
  return ((w & kTops) | below | isDel) == 0;
}

TextKind KindOf(int crlf, int lf, int cr) {
  TextKind kind;
  if (lf > crlf && lf >= cr) {
    kind.lineEnd = LineEnd::kLf;
  } else if (cr > crlf && cr > lf) {
    kind.lineEnd = LineEnd::kCr;
  }
  return kind;
}

size_t Find(std::string_view s, size_t from, char c) {
  if (from >= s.size()) return std::string_view::npos;
  const void* p = std::memchr(s.data() + from, c, s.size() - from);
  return p == nullptr ? std::string_view::npos : size_t(static_cast<const char*>(p) - s.data());
}

}  // namespace

std::string_view LineEndBytes(LineEnd end) {
  switch (end) {
    case LineEnd::kCrLf: return "\r\n";
    case LineEnd::kLf: return "\n";
    case LineEnd::kCr: return "\r";
    case LineEnd::kAsText: return "";
  }
  return "";
}

std::vector<TextLine> SplitTextLines(std::string_view bytes) {
  std::vector<TextLine> lines;
  if (bytes.empty()) return lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != kCR && c != kLF) continue;
    TextLine line{bytes.substr(start, i - start), LineEnd::kLf};
    if (c == kCR) {
      line.end = LineEnd::kCr;
      if (i + 1 < bytes.size() && bytes[i + 1] == kLF) {
        line.end = LineEnd::kCrLf;
        ++i;
      }
    }
    lines.push_back(line);
    start = i + 1;
  }
  lines.push_back(TextLine{bytes.substr(start), LineEnd::kAsText});
  return lines;
}

bool IsPlainAscii(std::string_view bytes) {
  for (char c : bytes)
    if (!AllowedAscii(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsCp437Utf8Text(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t ch = 0;
    const size_t n = DecodeUtf8(bytes, i, ch);
    if (n == 0) return false;
    if (n == 1) {
      if (!AllowedAscii(static_cast<unsigned char>(ch))) return false;
    } else {
      uint8_t code = 0;
      if (ch == kWhiteCircle || !UnicodeToCp437(ch, code)) return false;
    }
    i += n;
  }
  return true;
}

size_t Utf8TextToCp437Into(std::string_view utf8, char* out) {
  size_t w = 0;
  for (size_t i = 0; i < utf8.size();) {
    char32_t ch = 0;
    size_t n = DecodeUtf8(utf8, i, ch);
    uint8_t code = 0;
    if (n == 0) {
      n = 1;  // not UTF-8 after all: the byte is kept as it is
      code = static_cast<uint8_t>(utf8[i]);
    } else if (!UnicodeToCp437(ch, code)) {
      code = '?';
    }
    out[w++] = static_cast<char>(code);
    i += n;
  }
  return w;
}

std::string Utf8TextToCp437(std::string_view utf8) {
  std::string out(utf8.size(), '\0');
  out.resize(Utf8TextToCp437Into(utf8, out.data()));
  return out;
}

std::string Cp437TextToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 2);
  for (char c : cp437) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80 && (b == 0 || b == kTab || (b >= 0x20 && b < 0x7F))) {
      out.push_back(c);
    } else {
      AppendUtf8(out, Cp437ToUnicode(b));
    }
  }
  return out;
}

TextKind DetectTextKind(std::string_view bytes, const std::vector<TextLine>& lines) {
  int crlf = 0, lf = 0, cr = 0;
  for (const TextLine& l : lines) {
    if (l.end == LineEnd::kCrLf) ++crlf;
    if (l.end == LineEnd::kLf) ++lf;
    if (l.end == LineEnd::kCr) ++cr;
  }
  TextKind kind = KindOf(crlf, lf, cr);
  kind.utf8 = IsPlainAscii(bytes) ? kind.lineEnd == LineEnd::kLf : IsCp437Utf8Text(bytes);
  return kind;
}

TextKind ScanTextKind(std::string_view bytes, bool* plainOut) {
  int crlf = 0, lf = 0, cr = 0;
  bool plain = true;
  const size_t n = bytes.size();
  const char* p = bytes.data();
  for (size_t i = 0; i < n;) {
    if (i + 8 <= n && PrintableWord(p + i)) {
      i += 8;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == kCR) {
      if (i + 1 < n && p[i + 1] == kLF) {
        ++crlf;
        i += 2;
        continue;
      }
      ++cr;
    } else if (c == kLF) {
      ++lf;
    } else if (plain && !AllowedAscii(c)) {
      plain = false;
    }
    ++i;
  }
  TextKind kind = KindOf(crlf, lf, cr);
  kind.utf8 = plain ? kind.lineEnd == LineEnd::kLf : IsCp437Utf8Text(bytes);
  if (plainOut != nullptr) *plainOut = plain;
  return kind;
}

std::string NameToCp437(std::string_view onDisk) {
  return IsCp437Utf8Text(onDisk) ? Utf8TextToCp437(onDisk) : std::string(onDisk);
}

std::string NameFromCp437(std::string_view edited, std::string_view onDisk) {
  if (edited == NameToCp437(onDisk)) return std::string(onDisk);
  return Cp437TextToUtf8(edited);
}

std::vector<std::string> ReadTextLines(std::string_view bytes) {
  std::vector<std::string> lines;
  TextLineReader r;
  StartTextLines(r, bytes);
  std::string_view line;
  while (NextTextLine(r, line)) lines.emplace_back(line);
  return lines;
}

void StartTextLines(TextLineReader& r, std::string_view bytes) {
  r = TextLineReader{};
  r.bytes = bytes;
  r.done = bytes.empty();
  r.nextCr = Find(bytes, 0, kCR);
  r.nextLf = Find(bytes, 0, kLF);
  // Plain ASCII reads the same either way; only a text with other bytes is checked
  // (IsCp437Utf8Text) and converted line by line.
  bool ascii = true;
  size_t i = 0;
  for (; i + 8 <= bytes.size() && ascii; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, sizeof w);
    ascii = (w & 0x8080808080808080ULL) == 0;
  }
  for (; i < bytes.size() && ascii; ++i) ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
  r.utf8 = !ascii && IsCp437Utf8Text(bytes);
}

bool NextTextLine(TextLineReader& r, std::string_view& line) {
  if (r.done) return false;
  const std::string_view s = r.bytes;
  if (r.nextCr != std::string_view::npos && r.nextCr < r.at) r.nextCr = Find(s, r.at, kCR);
  if (r.nextLf != std::string_view::npos && r.nextLf < r.at) r.nextLf = Find(s, r.at, kLF);
  const size_t end = std::min(r.nextCr, r.nextLf);
  std::string_view raw;
  if (end == std::string_view::npos) {
    raw = s.substr(r.at);
    r.done = true;
  } else {
    raw = s.substr(r.at, end - r.at);
    r.at = end + (s[end] == kCR && end + 1 < s.size() && s[end + 1] == kLF ? 2 : 1);
    // A text that ends with a line end has an empty last line, unless that end is a
    // lone CR.
    if (r.at == s.size() && s[end] == kCR && s[r.at - 1] == kCR) r.done = true;
  }
  if (!r.utf8) {
    line = raw;
  } else {
    r.converted.resize(raw.size());
    r.converted.resize(Utf8TextToCp437Into(raw, r.converted.data()));
    line = r.converted;
  }
  return true;
}

}  // namespace platform
