// Control structures built from placeholders that keep state across statements:
// a mark to jump back to, nested loops with one exit each, and procedures that become
// new command words during the compile.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace compiler {

struct CompilerState;

constexpr int kMaxLoopDepth = 8;

struct ControlFlowState {
  int markOffset = 0;   // image offset remembered by "HH"; kept between compiles
  uint8_t loopDepth = 0;  // open loops; 0 at the start of every compile
  // Indexed by level. Levels 0..9 are the ones a sound program uses; every value of the
  // 8-bit depth has a slot so that no sequence of placeholders reaches outside.
  std::array<int, 256> loopStart{};  // board address where the loop of each level begins
  std::array<int, 256> loopExit{};   // offset of the low byte of the exit jump, -1 = none
};

// Fresh state as at program start: mark at offset 0, no exits recorded.
void InitControlFlow(ControlFlowState& flow);

// One operation per placeholder; each returns what CompileStatement places next,
// "**" for nothing.
std::string MarkHere(CompilerState& s);          // "HH"
std::string EmitMarkAddress(CompilerState& s);   // "SS"
std::string MarkDistance(CompilerState& s);      // "SR"
std::string OpenLoop(CompilerState& s);          // "HS"
std::string CloseLoop(CompilerState& s);         // "JS"
std::string RecordExit(CompilerState& s);        // "JZ"
std::string PatchExit(CompilerState& s);         // "JE"
std::string CheckLoopsClosed(CompilerState& s);  // "SO"
std::string DefineProcedure(CompilerState& s);   // "PD"
std::string EmitArgument(CompilerState& s, std::string_view operandText);  // "PA"
std::string InlineMacro(CompilerState& s);       // "PR"
std::string MacroLength(CompilerState& s);       // "NR"

}  // namespace compiler
