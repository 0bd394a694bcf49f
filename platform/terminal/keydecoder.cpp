#include "platform/terminal/keydecoder.h"

#include "platform/terminal/screen.h"

namespace platform {
namespace {

constexpr size_t kMaxSequence = 32;

enum class Step { kDone, kNeedMore };

// Modifier bits as xterm reports them (parameter value - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

void Emit(DecodedInput& out, uint8_t ch, uint8_t scan = 0) { out.keys.push_back({ch, scan}); }
void EmitExt(DecodedInput& out, uint8_t scan) { out.keys.push_back({0, scan}); }

// Cursor-block keys: plain, Ctrl, Alt scan codes.
struct BlockKey {
  uint8_t plain, ctrl, alt;
};
constexpr BlockKey kUp{0x48, 0x8D, 0x98}, kDown{0x50, 0x91, 0xA0}, kLeft{0x4B, 0x73, 0x9B},
    kRight{0x4D, 0x74, 0x9D}, kHome{0x47, 0x77, 0x97}, kEnd{0x4F, 0x75, 0x9F},
    kPgUp{0x49, 0x84, 0x99}, kPgDn{0x51, 0x76, 0xA1}, kIns{0x52, 0x92, 0xA2},
    kDel{0x53, 0x93, 0xA3};

void EmitBlock(DecodedInput& out, const BlockKey& k, int mods) {
  if (mods & kCtrl) {
    EmitExt(out, k.ctrl);
  } else if (mods & kAlt) {
    EmitExt(out, k.alt);
  } else {
    EmitExt(out, k.plain);
  }
}

// Function key n (1..12) with modifiers.
void EmitFunction(DecodedInput& out, int n, int mods) {
  if (n >= 1 && n <= 10) {
    uint8_t base = 0x3B;
    if (mods & kCtrl) {
      base = 0x5E;
    } else if (mods & kAlt) {
      base = 0x68;
    } else if (mods & kShift) {
      base = 0x54;
    }
    EmitExt(out, uint8_t(base + n - 1));
  } else if (n == 11 || n == 12) {
    uint8_t base = 0x85;
    if (mods & kCtrl) {
      base = 0x89;
    } else if (mods & kAlt) {
      base = 0x8B;
    } else if (mods & kShift) {
      base = 0x87;
    }
    EmitExt(out, uint8_t(base + n - 11));
  }
}

// Alt + character: the PC's Alt scan codes for letters and digits.
bool AltScan(uint8_t c, uint8_t& scan) {
  static const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint8_t starts[] = {0x10, 0x1E, 0x2C};
  uint8_t lower = (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c;
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; rows[r][i]; ++i) {
      if (rows[r][i] == lower) {
        scan = uint8_t(starts[r] + i);
        return true;
      }
    }
  }
  if (c >= '1' && c <= '9') {
    scan = uint8_t(0x78 + (c - '1'));
    return true;
  }
  if (c == '0') {
    scan = 0x81;
    return true;
  }
  return false;
}

// Parses "a;b;c" into numbers (missing ones are 0). False on anything else.
bool ParseParams(const std::string& p, int* vals, int maxVals, int& count) {
  count = 0;
  if (p.empty()) return true;
  int cur = 0;
  bool any = false;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      if (cur < 100000) cur = cur * 10 + (c - '0');
      any = true;
    } else if (c == ';' || c == ':') {
      if (count < maxVals) vals[count++] = cur;
      cur = 0;
      any = false;
    } else {
      return false;
    }
  }
  (void)any;
  if (count < maxVals) vals[count++] = cur;
  return true;
}

// b: the button byte of the report (low two bits the button, 32 motion, 64 wheel).
// release: an SGR release report (final "m"), which names its button.
void MouseFromButtons(DecodedInput& out, int b, int x, int y, bool release) {
  if (b & 64) return;  // wheel: no such buttons on the PC mouse
  static const int kDriverButton[4] = {0, 2, 1, -1};  // left, middle, right, none
  MouseReport m;
  m.x = x;
  m.y = y;
  m.motion = (b & 32) != 0;
  m.button = kDriverButton[b & 3];
  m.pressed = !release && !m.motion && m.button >= 0;
  out.mouse.push_back(m);
}

void CsiKey(DecodedInput& out, char final, const std::string& params) {
  int v[4] = {0, 0, 0, 0};
  int n = 0;
  if (!ParseParams(params, v, 4, n)) return;
  int mods = n >= 2 && v[1] > 0 ? v[1] - 1 : 0;
  // rxvt marks the modifier in the final byte: "^" Ctrl, "$" Shift, "@" both, for the
  // "~" keys; lower-case a..d are its Shift-arrows.
  if (final == '^' || final == '$' || final == '@') {
    mods |= final == '$' ? kShift : final == '^' ? kCtrl : (kCtrl | kShift);
    final = '~';
  } else if (final >= 'a' && final <= 'd') {
    mods |= kShift;
    final = char(final - 'a' + 'A');
  }
  switch (final) {
    case 'A': EmitBlock(out, kUp, mods); return;
    case 'B': EmitBlock(out, kDown, mods); return;
    case 'C': EmitBlock(out, kRight, mods); return;
    case 'D': EmitBlock(out, kLeft, mods); return;
    case 'H': EmitBlock(out, kHome, mods); return;
    case 'F': EmitBlock(out, kEnd, mods); return;
    case 'P': EmitFunction(out, 1, mods); return;
    case 'Q': EmitFunction(out, 2, mods); return;
    case 'R': EmitFunction(out, 3, mods); return;
    case 'S': EmitFunction(out, 4, mods); return;
    case 'Z': EmitExt(out, 0x0F); return;
    case '~':
      switch (n >= 1 ? v[0] : 0) {
        case 1: case 7: EmitBlock(out, kHome, mods); return;
        case 2: EmitBlock(out, kIns, mods); return;
        case 3: EmitBlock(out, kDel, mods); return;
        case 4: case 8: EmitBlock(out, kEnd, mods); return;
        case 5: EmitBlock(out, kPgUp, mods); return;
        case 6: EmitBlock(out, kPgDn, mods); return;
        case 11: EmitFunction(out, 1, mods); return;
        case 12: EmitFunction(out, 2, mods); return;
        case 13: EmitFunction(out, 3, mods); return;
        case 14: EmitFunction(out, 4, mods); return;
        case 15: EmitFunction(out, 5, mods); return;
        case 17: EmitFunction(out, 6, mods); return;
        case 18: EmitFunction(out, 7, mods); return;
        case 19: EmitFunction(out, 8, mods); return;
        case 20: EmitFunction(out, 9, mods); return;
        case 21: EmitFunction(out, 10, mods); return;
        case 23: EmitFunction(out, 11, mods); return;
        case 24: EmitFunction(out, 12, mods); return;
        default: return;
      }
    default:
      return;  // focus reports, unknown keys: dropped
  }
}

void Ss3Key(DecodedInput& out, uint8_t c) {
  switch (c) {
    case 'A': EmitBlock(out, kUp, 0); return;
    case 'B': EmitBlock(out, kDown, 0); return;
    case 'C': EmitBlock(out, kRight, 0); return;
    case 'D': EmitBlock(out, kLeft, 0); return;
    case 'H': EmitBlock(out, kHome, 0); return;
    case 'F': EmitBlock(out, kEnd, 0); return;
    case 'P': EmitFunction(out, 1, 0); return;
    case 'Q': EmitFunction(out, 2, 0); return;
    case 'R': EmitFunction(out, 3, 0); return;
    case 'S': EmitFunction(out, 4, 0); return;
    case 'M': Emit(out, 13); return;
    // rxvt's Ctrl-arrows.
    case 'a': EmitBlock(out, kUp, kCtrl); return;
    case 'b': EmitBlock(out, kDown, kCtrl); return;
    case 'c': EmitBlock(out, kRight, kCtrl); return;
    case 'd': EmitBlock(out, kLeft, kCtrl); return;
    default:
      // Keypad in application mode: O j..y are * + , - . / 0..9.
      if (c >= 'j' && c <= 'y') {
        Emit(out, uint8_t('*' + (c - 'j')));
      }
      return;
  }
}

// Each DecodeX below decodes one item at the front of `p`, erasing what it used.
// kNeedMore: the bytes may be the start of a longer item; with `final` set that cannot
// happen (the input went quiet).

// What is left of an item cut off by a pause is dropped.
Step Unfinished(std::string& p, bool final) {
  if (!final) return Step::kNeedMore;
  p.erase(0, p.size());
  return Step::kDone;
}

// X10 mouse report: ESC [ M and three bytes.
Step DecodeX10Mouse(std::string& p, DecodedInput& out, bool final) {
  if (p.size() < 6) return Unfinished(p, final);
  int cb = uint8_t(p[3]) - 32, cx = uint8_t(p[4]) - 32, cy = uint8_t(p[5]) - 32;
  if (cx >= 1 && cy >= 1) MouseFromButtons(out, cb, cx, cy, false);
  p.erase(0, 6);
  return Step::kDone;
}

// Linux console F1..F5: ESC [ [ A..E.
Step DecodeConsoleFunction(std::string& p, DecodedInput& out, bool final) {
  if (p.size() < 4) return Unfinished(p, final);
  uint8_t k = uint8_t(p[3]);
  if (k >= 'A' && k <= 'E') EmitFunction(out, k - 'A' + 1, 0);
  p.erase(0, 4);
  return Step::kDone;
}

// SGR mouse report (ESC [ < b ; x ; y M or m), its final byte and parameters taken.
void SgrMouse(DecodedInput& out, char fin, const std::string& params) {
  int v[3] = {0, 0, 0};
  int n = 0;
  if ((fin == 'M' || fin == 'm') && ParseParams(params, v, 3, n) && n == 3 && v[1] >= 1 &&
      v[2] >= 1) {
    MouseFromButtons(out, v[0], v[1], v[2], fin == 'm');
  }
}

// ESC [ : a mouse report, a Linux console function key, or a control sequence (parameter
// bytes up to a final byte) naming a key or an SGR mouse report.
Step DecodeCsi(std::string& p, DecodedInput& out, bool final) {
  if (p.size() >= 3 && p[2] == 'M') return DecodeX10Mouse(p, out, final);
  if (p.size() >= 3 && p[2] == '[') return DecodeConsoleFunction(p, out, final);
  size_t i = 2;
  bool sgr = p.size() > 2 && p[2] == '<';
  if (sgr) i = 3;
  while (i < p.size()) {
    uint8_t q = uint8_t(p[i]);
    if (q >= 0x40 && q <= 0x7E) break;
    if (q == '$' && !sgr) break;  // rxvt's Shift keys end with "$"
    if (q < 0x20 || q > 0x3F || i >= kMaxSequence) {
      // Not a sequence after all: drop the introducer and go on with the rest.
      p.erase(0, i);
      return Step::kDone;
    }
    ++i;
  }
  if (i >= p.size()) return Unfinished(p, final);  // an unfinished sequence at a pause
  char fin = p[i];
  std::string params = p.substr(sgr ? 3 : 2, i - (sgr ? 3 : 2));
  p.erase(0, i + 1);
  if (sgr) {
    SgrMouse(out, fin, params);
  } else {
    CsiKey(out, fin, params);
  }
  return Step::kDone;
}

// ESC O and one byte; cut off by a pause, ESC O is Alt-O.
Step DecodeSs3(std::string& p, DecodedInput& out, bool final) {
  if (p.size() < 3) {
    if (!final) return Step::kNeedMore;
    uint8_t scan;
    if (AltScan('o', scan)) EmitExt(out, scan);
    p.erase(0, 2);
    return Step::kDone;
  }
  Ss3Key(out, uint8_t(p[2]));
  p.erase(0, 3);
  return Step::kDone;
}

// Esc: alone (at a pause), the start of a sequence, or Alt with a letter or digit.
Step DecodeEscape(std::string& p, DecodedInput& out, bool final) {
  if (p.size() == 1) {
    if (!final) return Step::kNeedMore;
    Emit(out, 27);
    p.erase(0, 1);
    return Step::kDone;
  }
  uint8_t c = uint8_t(p[1]);
  if (c == '[') return DecodeCsi(p, out, final);
  if (c == 'O') return DecodeSs3(p, out, final);
  uint8_t scan;
  if (AltScan(c, scan)) {
    EmitExt(out, scan);
    p.erase(0, 2);
    return Step::kDone;
  }
  // Esc followed by something else: the Esc stands alone.
  Emit(out, 27);
  p.erase(0, 1);
  return Step::kDone;
}

// A UTF-8 character, folded to code page 437; a broken one is dropped.
Step DecodeUtf8(std::string& p, DecodedInput& out, bool final) {
  uint8_t b = uint8_t(p[0]);
  int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) {
    p.erase(0, 1);
    return Step::kDone;
  }
  char32_t ch = b & (extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07);
  for (int k = 1; k <= extra; ++k) {
    if (size_t(k) >= p.size()) return Unfinished(p, final);
    uint8_t cont = uint8_t(p[k]);
    if ((cont & 0xC0) != 0x80) {
      p.erase(0, k);  // broken character: dropped
      return Step::kDone;
    }
    ch = (ch << 6) | (cont & 0x3F);
  }
  p.erase(0, extra + 1);
  uint8_t code;
  if (UnicodeToCp437(ch, code) && code != 0) out.keys.push_back(KeyStroke{code, 0, true});
  return Step::kDone;
}

// A plain byte below 0x80 other than Esc.
Step DecodePlainByte(std::string& p, DecodedInput& out) {
  uint8_t b = uint8_t(p[0]);
  p.erase(0, 1);
  if (b == 0x7F) {
    Emit(out, 8);  // the Backspace key
  } else if (b == 0) {
    EmitExt(out, 0x03);  // Ctrl-@ / Ctrl-2
  } else {
    Emit(out, b);
  }
  return Step::kDone;
}

Step DecodeOne(std::string& p, DecodedInput& out, bool final) {
  uint8_t b = uint8_t(p[0]);
  if (b == 0x1B) return DecodeEscape(p, out, final);
  if (b >= 0x80) return DecodeUtf8(p, out, final);
  return DecodePlainByte(p, out);
}

void Run(KeyDecoderState& d, DecodedInput& out, bool final) {
  while (!d.pending.empty()) {
    if (DecodeOne(d.pending, out, final) == Step::kNeedMore) return;
  }
}

}  // namespace

void InitKeyDecoder(KeyDecoderState& d) { d.pending.clear(); }

void DecodeBytes(KeyDecoderState& d, const char* bytes, size_t n, DecodedInput& out) {
  d.pending.append(bytes, n);
  Run(d, out, false);
}

void DecodeTimeout(KeyDecoderState& d, DecodedInput& out) { Run(d, out, true); }

bool DecoderPending(const KeyDecoderState& d) { return !d.pending.empty(); }

}  // namespace platform
