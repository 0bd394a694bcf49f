#include "compiler/statements.h"

#include "compiler/codeimage.h"
#include "compiler/macrotable.h"

namespace compiler {

namespace {

const std::string kEmpty;

void Append(std::string& field, unsigned char c) {
  if (static_cast<int>(field.size()) < kFieldLength) field.push_back(FoldUpper(static_cast<char>(c)));
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void InitStatementFields(StatementFields& fields) { ClearFields(fields); }

void InitConstantTable(ConstantTable& constants) {
  for (auto& c : constants.entries) c = Constant{};
  constants.nextConstant = 1;
}

void SplitByte(StatementFields& f, unsigned char c) {
  if (c < 0x20) return;  // CR, LF, TAB and other control bytes are dropped
  if (f.current == 0) {
    if (c > 0x20) {
      f.current = 1;
      f.between = false;
      Append(f.field[1], c);
    }
    return;
  }
  if (f.between) {
    if (c > 0x20) {
      ++f.current;
      f.between = false;
      Append(f.field[f.current], c);
    }
    return;
  }
  if (c > 0x20) {
    Append(f.field[f.current], c);
  } else if (f.current < kFieldCount) {
    f.between = true;  // a blank ends fields 1..5; field 6 takes the rest of the line
  }
}

void FinishLine(StatementFields& f) {
  for (int k = 1; k <= kFieldCount; ++k)
    if (!f.field[k].empty() && f.field[k][0] == ';') f.field[k].clear();
  f.current = 0;
  f.between = false;
}

void ClearFields(StatementFields& f) {
  for (auto& s : f.field) s.clear();
  f.current = 0;
  f.between = false;
}

const std::string& Operand(const StatementFields& f, int n) {
  if (n < 1 || n + 1 > kFieldCount) return kEmpty;
  return f.field[n + 1];
}

bool ReadInteger(std::string_view s, int64_t& value) {
  constexpr int64_t kCap = int64_t{1} << 40;  // far beyond any legal value
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  value = 0;
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  }
  const size_t digitsStart = i;
  for (; i < s.size(); ++i) {
    int d = hex ? HexDigitValue(s[i]) : ((s[i] >= '0' && s[i] <= '9') ? s[i] - '0' : -1);
    if (d < 0) break;
    value = value * (hex ? 16 : 10) + d;
    if (value > kCap) value = kCap;
  }
  if (negative) value = -value;
  return i == s.size() && i > digitsStart;
}

int EvalOperand(const ConstantTable& constants, std::string_view s, int16_t& errorCode) {
  for (int k = constants.nextConstant - 1; k >= 1; --k)
    if (constants.entries[k].name == s) return constants.entries[k].value;
  if (s.empty()) return 0;
  const char last = s.back();
  const size_t n = s.size();
  if (last >= '0' && last <= '9') {
    int64_t v = 0;
    if (!ReadInteger(s, v)) {
      errorCode = 7;
      return 0;
    }
    if (v > 255) {
      errorCode = 7;
      return 255;
    }
    return v < -32768 ? -32768 : static_cast<int>(v);
  }
  if (last == 'H') {
    if (n == 1) {  // "H" alone names no digits
      errorCode = 7;
      return 0;
    }
    if (n > 3) errorCode = 7;
    std::string digits = n == 2 ? std::string("0") + s[0] : std::string(s.substr(0, 2));
    return HexToByte(digits, errorCode);
  }
  if (last == 'B') {
    unsigned sum = 0, weight = 1;
    for (size_t k = n - 1; k-- > 0;) {
      const char c = s[k];
      if (c == '1' || c == 'I') {
        sum += weight;
      } else if (c != '0' && c != 'O') {
        errorCode = 7;
      }
      weight <<= 1;
    }
    return static_cast<int>(sum & 0xFFFF);
  }
  errorCode = 7;
  return 0;
}

int ReadPlainNumber(std::string_view text) {
  int64_t v = 0;
  if (!ReadInteger(text, v) || v < -32768 || v > 32767) return 0;
  return static_cast<int>(v);
}

bool DefineConstant(ConstantTable& constants, std::string_view name, uint8_t value) {
  if (constants.nextConstant > kMaxConstants) return false;
  Constant& c = constants.entries[constants.nextConstant];
  c.name.assign(name.substr(0, 20));
  c.value = value;
  ++constants.nextConstant;
  return true;
}

}  // namespace compiler
