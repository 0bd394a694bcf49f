/*
 * Expands the pattern placeholders that depend on the code position or the macro table: marks,
 * loops with their exit jumps, procedures and inlined macros. The handlers place bytes with
 * EmitHex and return the one pair left for CompileStatement to place, or "**" when there is none.
 * Loops share loopDepth as the index into loopStart and loopExit, with 0 meaning that none is
 * open. An exit is recorded while its loop is open and patched after CloseLoop, before another
 * loop opens at that level.
 */
#include "compiler/controlflow.h"

#include "compiler/compiledriver.h"

namespace compiler {

namespace {

int BoardAddress(const CompilerState& s, int offset) {
  // Wrapping to 16 bits keeps the high and low byte that callers split off within 0..255, so
  // ByteToHex accepts them.
  return (s.startPage * 256 + offset) & 0xFFFF;
}

void PutHexText(CodeImage& image, int offset, const std::string& text) {
  if (offset >= 0 && offset < kHexTextEntries) image.hexText[offset] = text;
}

}  // namespace

void InitControlFlow(ControlFlowState& flow) {
  flow.markOffset = 0;
  flow.loopDepth = 0;
  flow.loopStart.fill(0);
  flow.loopExit.fill(-1);
}

std::string MarkHere(CompilerState& s) {
  s.flow.markOffset = s.image.length;
  return "**";
}

std::string EmitMarkAddress(CompilerState& s) {
  const int a = BoardAddress(s, s.flow.markOffset);
  EmitHex(s, ByteToHex(a / 256, s.errorCode));
  return ByteToHex(a % 256, s.errorCode);
}

std::string MarkDistance(CompilerState& s) {
  // The distance counts from the byte after the one placed here: mark 60 and length 61 give -2,
  // placed as FE.
  const int d = s.flow.markOffset - s.image.length - 1;
  return ByteToHex(((d % 256) + 256) % 256, s.errorCode);
}

std::string OpenLoop(CompilerState& s) {
  ++s.flow.loopDepth;
  if (s.flow.loopDepth > kMaxLoopDepth) s.errorCode = kErrTooManyLoops;
  s.flow.loopStart[s.flow.loopDepth] = BoardAddress(s, s.image.length);
  // A new loop has no exit yet: a "JE" after it must not re-patch the exit jump of an
  // older loop that happened to use the same level.
  s.flow.loopExit[s.flow.loopDepth] = -1;
  return "**";
}

std::string CloseLoop(CompilerState& s) {
  if (s.flow.loopDepth == 0) s.errorCode = kErrNoOpenLoop;
  const int a = s.flow.loopStart[s.flow.loopDepth];
  EmitHex(s, "02");
  EmitHex(s, ByteToHex(a / 256, s.errorCode));
  EmitHex(s, ByteToHex(a % 256, s.errorCode));
  --s.flow.loopDepth;
  return "**";
}

std::string RecordExit(CompilerState& s) {
  // length - 1 is the low address byte of the jump just placed; with the jump at 98..100 this
  // stores 100.
  s.flow.loopExit[s.flow.loopDepth] = s.image.length - 1;
  return "**";
}

std::string PatchExit(CompilerState& s) {
  // CloseLoop has already left the level, so step back up to reach the exit of the loop just
  // closed; the depth is restored at the end.
  ++s.flow.loopDepth;
  const int a = s.flow.loopExit[s.flow.loopDepth];
  const std::string low = ByteToHex(s.image.length % 256, s.errorCode);
  const std::string high = BoardHigh(s, s.image.length);
  // Only a recorded exit whose jump lies inside the image is patched.
  if (a >= 1) {
    PutHexText(s.image, a, low);
    PutHexText(s.image, a - 1, high);
  }
  s.rowCode += "  0000:  " + high + low;
  --s.flow.loopDepth;
  return "**";
}

std::string CheckLoopsClosed(CompilerState& s) {
  if (s.flow.loopDepth > 0) s.errorCode = kErrLoopStillOpen;
  return "**";
}

std::string DefineProcedure(CompilerState& s) {
  const std::string& name = Operand(s.fields, 1);
  if (FindFirstMacro(s.table, name) != 0) s.errorCode = kErrNameExists;
  // A call expands to 74 and the argument, if one is given, then opcode 12 and the address where
  // the next code goes.
  const std::string pattern = "PA12" + BoardHigh(s, s.image.length) +
                              ByteToHex(s.image.length % 256, s.errorCode);
  if (!AppendMacro(s.table, name, pattern)) s.errorCode = kErrTableFull;
  return "**";
}

std::string EmitArgument(CompilerState& s, std::string_view operandText) {
  if (!operandText.empty()) {
    EmitHex(s, "74");
    EmitHex(s, ByteToHex(EvalOperand(s.constants, operandText, s.errorCode), s.errorCode));
  }
  return "**";
}

std::string InlineMacro(CompilerState& s) {
  // An "XX" or "YY" earlier in the calling pattern has moved the cursor, so the name may be
  // operand 2, with its own arguments from operand 3.
  const int k = s.operandCursor;
  const int e = FindLastMacro(s.table, Operand(s.fields, k));
  if (e == 0) {
    s.errorCode = kErrUnknownProcedure;
    return "**";
  }
  const std::string pattern = s.table.entries[e].pattern;
  for (size_t p = 0; p < pattern.size(); p += 2) {
    const std::string piece = pattern.substr(p, 2);
    if (!IsPlaceholder(piece)) {
      EmitHex(s, piece);
    } else if (piece == "XX" || piece == "YY") {
      const std::string& op = Operand(s.fields, piece == "XX" ? k + 1 : k + 2);
      if (op.empty()) s.errorCode = kErrMissingValue;
      EmitHex(s, ByteToHex(EvalOperand(s.constants, op, s.errorCode), s.errorCode));
    } else if (piece == "RR") {
      EmitHex(s, ByteToHex(48 + ReadPlainNumber(Operand(s.fields, k + 1)), s.errorCode));
    } else if (piece == "PA") {
      EmitArgument(s, Operand(s.fields, k + 1));
    } else {
      s.errorCode = kErrMacroMismatch;
    }
  }
  return "**";
}

std::string MacroLength(CompilerState& s) {
  const int k = s.operandCursor;
  const int e = FindLastMacro(s.table, Operand(s.fields, k));
  if (e == 0) {
    s.errorCode = kErrUnknownProcedure;
    return "00";
  }
  const std::string& pattern = s.table.entries[e].pattern;
  int n = 0;
  bool hasArgument = false;
  for (size_t p = 0; p < pattern.size(); p += 2) {
    const std::string piece = pattern.substr(p, 2);
    ++n;
    if (!IsPlaceholder(piece)) continue;
    if (piece == "PA") {
      hasArgument = true;
    } else if (piece != "XX" && piece != "YY" && piece != "RR") {
      s.errorCode = kErrMacroMismatch;
    }
  }
  // A procedure "PA12hhll" has four pieces, three without the leading "PA". An argument adds 74
  // and its value, so the result is 05 with one and 03 without.
  const int extra = (hasArgument && !Operand(s.fields, k + 1).empty()) ? 3 : 1;
  if (pattern.substr(0, 2) == "PA") --n;
  return ByteToHex(((n + extra - 1) % 256 + 256) % 256, s.errorCode);
}

}  // namespace compiler
