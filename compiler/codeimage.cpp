#include "compiler/codeimage.h"

#include "compiler/compiledriver.h"

namespace compiler {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

bool InHexText(int offset) { return offset >= 0 && offset < kHexTextEntries; }

void PutHexText(CodeImage& image, int offset, std::string_view text) {
  if (InHexText(offset)) image.hexText[offset].assign(text.substr(0, 2));
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "JP": the long-jump opcode.
std::string LongJumpOpcode() { return "02"; }

// "J3": low byte of the offset three bytes after this byte.
std::string LowByteAfterJump(CompilerState& s) {
  return ByteToHex(((s.image.length + 3) % 256 + 256) % 256, s.errorCode);
}

// "XX" / "YY": operand n, required.
std::string OperandByte(CompilerState& s, int n) {
  const std::string& op = Operand(s.fields, n);
  if (op.empty()) s.errorCode = kErrMissingValue;
  const int v = EvalOperand(s.constants, op, s.errorCode);
  ++s.operandCursor;
  return ByteToHex(v, s.errorCode);
}

// "RR": register byte 30h + decimal operand 1.
std::string RegisterByte(CompilerState& s) {
  const int v = ReadPlainNumber(Operand(s.fields, 1));
  ++s.operandCursor;
  return ByteToHex(48 + v, s.errorCode);
}

// "HX": the hex pairs written in operand 1, commas between them skipped. A pair cut
// short by the end of the operand is an illegal value.
std::string HexPairs(CompilerState& s) {
  const std::string& op = Operand(s.fields, 1);
  const size_t n = op.size();
  size_t i = 0;  // 0-based: the rule's position i+1
  while (i + 1 < n) {
    while (i < n && op[i] == ',') ++i;
    if (i >= n) break;  // trailing commas place nothing
    if (i + 1 >= n) {
      s.errorCode = kErrIllegalValue;
      break;
    }
    EmitHex(s, ByteToHex(HexToByte(op.substr(i, 2), s.errorCode), s.errorCode));
    i += 2;
  }
  return "**";
}

// Writes a long jump to the board address of `length` at `offset` ("HA", "IN").
void JumpHereAt(CompilerState& s, int offset) {
  const std::string high = BoardHigh(s, s.image.length);
  const std::string low = ByteToHex(s.image.length % 256, s.errorCode);
  PutHexText(s.image, offset, "02");
  PutHexText(s.image, offset + 1, high);
  PutHexText(s.image, offset + 2, low);
}

std::string InterruptVector(CompilerState& s) {
  const std::string& op = Operand(s.fields, 1);
  if (op.empty()) s.errorCode = kErrMissingValue;
  const int v = EvalOperand(s.constants, op, s.errorCode);
  if (v < 0 || v + 2 >= kHexTextEntries) {
    s.errorCode = kErrIllegalValue;  // the vector would lie outside the image
    return "**";
  }
  JumpHereAt(s, v);
  return "**";
}

// "XO": continue at the board address hh ll given by operands 1 and 2.
std::string MoveOrigin(CompilerState& s) {
  const int high = EvalOperand(s.constants, Operand(s.fields, 1), s.errorCode);
  const int low = EvalOperand(s.constants, Operand(s.fields, 2), s.errorCode);
  const int old = s.image.length;
  const int target = (high - s.startPage) * 256 + low;
  if (target < 0) {
    s.errorCode = kErrIllegalValue;  // below the image: the code stays where it was
    return "**";
  }
  s.image.length = target;
  for (int o = old; o < target && o < kHexTextEntries; ++o) s.image.hexText[o] = "00";
  return "**";
}

// "XD": defines a constant.
std::string DefineNamedConstant(CompilerState& s) {
  const int v = EvalOperand(s.constants, Operand(s.fields, 2), s.errorCode);
  if (!DefineConstant(s.constants, Operand(s.fields, 1), static_cast<uint8_t>(v & 0xFF)))
    s.errorCode = kErrTooManyConstants;
  return "**";
}

}  // namespace

void InitCodeImage(CodeImage& image) {
  for (auto& t : image.hexText) t = "00";
  image.bytes.fill(0);
  image.length = 2;
}

std::string ByteToHex(int value, int16_t& errorCode) {
  if (value < 0 || value > 255) errorCode = kErrIllegalValue;
  const int v = value & 0xFF;
  return std::string{kDigits[v >> 4], kDigits[v & 15]};
}

int HexToByte(std::string_view text, int16_t& errorCode) {
  int digit[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const unsigned char c = k < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[k]) : 0;
    if (!IsHexDigit(static_cast<char>(c))) errorCode = kErrIllegalValue;
    int d = static_cast<int>(c) - 0x30;
    if (c > 0x40) d -= 7;
    digit[k] = d;
  }
  return (16 * digit[0] + digit[1]) & 0xFF;
}

bool IsHexPair(std::string_view text) {
  return text.size() == 2 && IsHexDigit(text[0]) && IsHexDigit(text[1]);
}

bool IsPlaceholder(std::string_view piece) {
  // Byte-wise order against "FF": above it when the first byte is above 'F', or it is
  // 'F' followed by a byte above 'F'.
  if (piece.empty()) return false;
  const auto c0 = static_cast<unsigned char>(piece[0]);
  if (c0 != 'F') return c0 > 'F';
  return piece.size() > 1 && static_cast<unsigned char>(piece[1]) > 'F';
}

std::string BoardHigh(CompilerState& s, int offset) {
  return ByteToHex(s.startPage + offset / 256, s.errorCode);
}

void EmitHex(CompilerState& s, std::string_view text) {
  text = text.substr(0, 2);
  if (!IsHexPair(text)) s.errorCode = kErrIllegalValue;  // a pattern piece that is no byte
  PutHexText(s.image, s.image.length, text);
  ++s.image.length;
  s.rowCode.append(text);
}

std::string ExpandPlaceholder(CompilerState& s, std::string_view p) {
  if (p.size() == 2) {
    switch ((p[0] << 8) | p[1]) {
      case ('X' << 8) | 'X': return OperandByte(s, 1);
      case ('Y' << 8) | 'Y': return OperandByte(s, 2);
      case ('R' << 8) | 'R': return RegisterByte(s);
      case ('H' << 8) | 'X': return HexPairs(s);
      case ('J' << 8) | 'P': return LongJumpOpcode();
      case ('J' << 8) | '3': return LowByteAfterJump(s);
      case ('H' << 8) | 'A': JumpHereAt(s, 0); return "**";
      case ('I' << 8) | 'N': return InterruptVector(s);
      case ('X' << 8) | 'O': return MoveOrigin(s);
      case ('X' << 8) | 'D': return DefineNamedConstant(s);
      case ('H' << 8) | 'I':
      case ('L' << 8) | 'O': return "**";
      case ('H' << 8) | 'H': return MarkHere(s);
      case ('S' << 8) | 'S': return EmitMarkAddress(s);
      case ('S' << 8) | 'R': return MarkDistance(s);
      case ('H' << 8) | 'S': return OpenLoop(s);
      case ('J' << 8) | 'S': return CloseLoop(s);
      case ('J' << 8) | 'Z': return RecordExit(s);
      case ('J' << 8) | 'E': return PatchExit(s);
      case ('S' << 8) | 'O': return CheckLoopsClosed(s);
      case ('P' << 8) | 'D': return DefineProcedure(s);
      case ('P' << 8) | 'A': return EmitArgument(s, Operand(s.fields, 1));
      case ('P' << 8) | 'R': return InlineMacro(s);
      case ('N' << 8) | 'R': return MacroLength(s);
      default: break;
    }
  }
  s.errorCode = kErrUnknownPlaceholder;
  return "**";
}

void CompileStatement(CompilerState& s) {
  s.operandCursor = 1;
  const std::string& command = s.fields.field[1];
  if (!command.empty() && command[0] != ';') {
    const int e = FindFirstMacro(s.table, command);
    if (e == 0) {
      s.errorCode = kErrUnknownCommand;
    } else {
      // Copy: a "PD" in the pattern may append to the table while we walk it.
      const std::string pattern = s.table.entries[e].pattern;
      for (size_t p = 0; p < pattern.size(); p += 2) {
        std::string piece = pattern.substr(p, 2);
        if (IsPlaceholder(piece)) piece = ExpandPlaceholder(s, piece);
        if (piece != "**") EmitHex(s, piece);
      }
    }
  }
  s.fields.field[1].clear();
  s.fields.field[2].clear();
  if (s.image.length > kMaxCodeLength) s.errorCode = kErrProgramTooLong;
  if (s.image.length < 0) s.errorCode = kErrIllegalValue;
}

}  // namespace compiler
