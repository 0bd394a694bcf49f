// Source lines and statements: the field splitter that turns the bytes of one line
// into a command word and up to five operands, and the reading of operand values.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace compiler {

constexpr int kFieldLength = 80;
constexpr int kFieldCount = 6;  // command word + operands 1..5
constexpr int kMaxConstants = 100;

struct StatementFields {
  std::array<std::string, kFieldCount + 1> field;  // 1 = command word, 2..6 = operands 1..5
  // Splitter position: 0 before field 1; otherwise inside field `current` or, when
  // `between` is set, between field `current` and the next one.
  int current = 0;
  bool between = false;
};

struct Constant {
  std::string name;  // at most 20 characters
  uint8_t value = 0;
};

struct ConstantTable {
  std::array<Constant, kMaxConstants + 1> entries;  // index 0 unused
  int nextConstant = 1;  // entries 1..nextConstant-1 are defined
};

void InitStatementFields(StatementFields& fields);
void InitConstantTable(ConstantTable& constants);

// One step of the field splitter.
void SplitByte(StatementFields& fields, unsigned char c);
// Called after the byte that ended a line: empties every field that begins with ";"
// and puts the splitter before field 1.
void FinishLine(StatementFields& fields);
// Empties all fields and puts the splitter before field 1.
void ClearFields(StatementFields& fields);

// Operand n (1..5) of the statement; empty for any other n.
const std::string& Operand(const StatementFields& fields, int n);

// The value of an operand text: a constant's value, decimal (also $hex), nnH, or
// binary nnB. An illegal text sets errorCode to 7; an empty text is 0 without error.
int EvalOperand(const ConstantTable& constants, std::string_view text, int16_t& errorCode);

// The run-time's integer reader as operands use it: optional blanks, an optional sign,
// decimal digits or "$" and hex digits. Returns false when it stops before the end;
// `value` saturates far outside the 16-bit range.
bool ReadInteger(std::string_view text, int64_t& value);

// The plain decimal reading "RR" uses: the integer reader without constants or
// notations. A text it cannot read, or a number outside the 16-bit range, gives 0.
int ReadPlainNumber(std::string_view text);

// Defines a constant (name cut to 20 characters). Returns false, changing nothing,
// when all 100 entries are taken.
bool DefineConstant(ConstantTable& constants, std::string_view name, uint8_t value);

}  // namespace compiler
