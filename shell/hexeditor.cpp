#include "shell/hexeditor.h"

#include <array>

#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "tuikit/windows.h"

namespace shell {

std::string FormatHexByte(uint8_t value) {
  auto digit = [](int d) { return static_cast<char>(48 + d + (48 + d > '9' ? 7 : 0)); };
  std::string text(2, '0');
  text[0] = digit(value / 16);
  text[1] = digit(value % 16);
  return text;
}

uint8_t ParseHexByte(const std::string& text) {
  auto value = [](char ch) {
    int c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') c -= 32;
    if (c > 64) c -= 7;
    return c - 48;
  };
  int hi = text.size() > 0 ? value(text[0]) : -48;
  int lo = text.size() > 1 ? value(text[1]) : -48;
  return static_cast<uint8_t>((hi * 16 + lo) & 0xFF);
}

void ShowCodePage(const compiler::CompilerState& c, int pageStart) {
  platform::GotoXY(1, 1);
  platform::WriteText("                       Programm-Code     ");
  platform::WriteLine();
  platform::WriteLine();
  platform::WriteText("         0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F ");
  platform::WriteLine();
  for (int i = pageStart; i <= pageStart + 255; ++i) {
    if (i % 16 == 0) {
      platform::WriteLine();
      std::string lead = " ";
      lead.append(FormatHexByte(static_cast<uint8_t>(i >> 8)));
      lead.append(FormatHexByte(static_cast<uint8_t>(i & 0xFF)));
      lead.append("   ");
      platform::WriteText(lead);
    }
    std::string cell = FormatHexByte(c.image.bytes[i]);
    cell.push_back(' ');
    platform::WriteText(cell);
  }
}

namespace {

constexpr int kLastPage = 1792;

struct HexEditView {
  int pageStart = 0;
  int pos = 0;
  int digit = 1;
  std::array<std::string, 256> texts;
};

void BuildTexts(const compiler::CompilerState& c, HexEditView& v) {
  for (int i = 0; i < 256; ++i) v.texts[i] = FormatHexByte(c.image.bytes[v.pageStart + i]);
}

std::string& TextOf(HexEditView& v) {
  // pos is kept inside the page by the page change after every key; this index guard
  // only covers the moment between a move and that correction.
  int k = v.pos - v.pageStart;
  static std::string scratch;
  if (k < 0 || k > 255) {
    scratch = "00";
    return scratch;
  }
  return v.texts[k];
}

void StoreByte(compiler::CompilerState& c, HexEditView& v) {
  if (v.pos >= 0 && v.pos < compiler::kMaxCodeLength) c.image.bytes[v.pos] = ParseHexByte(TextOf(v));
}

int RowOf(const HexEditView& v) { return (v.pos - v.pageStart) / 16 + 5; }

void GotoRowStart(const HexEditView& v) { platform::GotoXY(9, RowOf(v)); }

}  // namespace

void HexEditor(compiler::CompilerState& c, int pageStart) {
  HexEditView v;
  v.pageStart = pageStart < 0 ? 0 : (pageStart > kLastPage ? kLastPage : pageStart / 256 * 256);
  tuikit::OpenPlainWindow(10, 4, 70, 25);
  ShowCodePage(c, v.pageStart);
  v.pos = v.pageStart;
  v.digit = 1;
  BuildTexts(c, v);
  platform::GotoXY(9, 5);
  uint8_t key = 0;
  while (key != 27) {
    const platform::KeyStroke read = platform::ReadKey(platform::KeyUse::kCommands);
    key = read.ch;
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 32);
    bool hex = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F');
    if (hex) {
      platform::WriteChar(key);
      TextOf(v)[v.digit - 1] = static_cast<char>(key);
      StoreByte(c, v);
      ++v.digit;
      if (v.digit == 3) {
        v.digit = 1;
        ++v.pos;
        platform::WriteChar(' ');
        if (v.pos % 16 == 0) GotoRowStart(v);
      }
    } else if (key == 0) {
      StoreByte(c, v);
      switch (read.scan) {
        case platform::scan::kRight:
          ++v.digit;
          platform::GotoXY(platform::WhereX() + 1, platform::WhereY());
          if (v.digit == 3) {
            v.digit = 1;
            ++v.pos;
            platform::GotoXY(platform::WhereX() + 1, platform::WhereY());
            if (v.pos % 16 == 0) GotoRowStart(v);
          }
          break;
        case platform::scan::kLeft:
          --v.digit;
          if (platform::WhereX() > 9) platform::GotoXY(platform::WhereX() - 1, platform::WhereY());
          if (v.digit == 0) {
            v.digit = 2;
            --v.pos;
            platform::GotoXY(platform::WhereX() - 1, platform::WhereY());
            if ((v.pos + 1) % 16 == 0) platform::GotoXY(55, RowOf(v));
          }
          break;
        case platform::scan::kDown:
          v.pos += 16;
          platform::GotoXY(platform::WhereX(), platform::WhereY() + 1);
          break;
        case platform::scan::kUp:
          v.pos -= 16;
          platform::GotoXY(platform::WhereX(), platform::WhereY() - 1);
          break;
        case platform::scan::kPgDn: v.pos += 256; break;
        case platform::scan::kPgUp: v.pos -= 256; break;
        default: break;
      }
    }
    int rel = v.pos - v.pageStart;
    if (rel > 255 || rel < 0) {
      if (rel > 255 && v.pageStart < kLastPage) v.pageStart += 256;
      if (rel < 0 && v.pageStart > 255) v.pageStart -= 256;
      ShowCodePage(c, v.pageStart);
      BuildTexts(c, v);
      v.pos = v.pageStart;
      v.digit = 1;
      platform::GotoXY(9, 5);
    }
  }
  c.imageEnd = v.pos;
  tuikit::CloseWindow();
}

}  // namespace shell
