// Compile throughput on a generated source of about 30 000 bytes that fills the
// 2048-byte image with counted loops, exits, procedures, inline calls, constants and
// comments, using the shipped macro table.
//
//   bench_compiler [benchmark flags]
//   bench_compiler --write-fixture DIR   writes DIR/VELKO.TAB, DIR/BENCH.VLK and
//                                        DIR/BENCH.ASM, the same program for sdas8051,
//                                        and ECHO.VLK (the example) with ECHO.ASM
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/compiledriver.h"
#include "platform/files/files.h"

namespace {

std::string Block(int n) {
  const std::string k = std::to_string(n);
  return "; block " + k + ": constant, procedure, counted loop calling it\r\n"
         "EQU LIMIT" + k + " " + std::to_string(n % 200) + "        ;how much each step adds\r\n"
         "PROC STEP" + k + "                ;A := A + LIMIT" + k + "\r\n"
         "  ADDA,# LIMIT" + k + "           ;add the constant\r\n"
         "ENDP                        ;back to the caller\r\n"
         "FORR7 10                    ;ten rounds\r\n"
         "  STEP" + k + " 3                  ;call with A = 3\r\n"
         "  EXITZ                     ;leave when A is zero\r\n"
         "  IFEQ 7 STEP" + k + "             ;one more step when A is 7\r\n"
         "NEXTR7                      ;count down R7\r\n";
}

// Blocks of 28 code bytes each, as many as fit behind the start address.
std::string BenchSource() {
  std::string source = "; generated benchmark source for the macro compiler\r\nSTART\r\n";
  for (int n = 1; 51 + 28 * n <= 2048; ++n) source += Block(n);
  return source;
}

// The same program written for sdas8051, block for block and with as many comments, so
// that sdas8051 + sdld + makebin build the image velkoc builds from BENCH.VLK, byte for
// byte (bench/compiler.sh compares the two images before it times anything). The gap
// between the reset vector and 0033h is zeros in velkoc's image, so it is given here.
std::string AsmBlock(int n) {
  const std::string k = std::to_string(n);
  return "; block " + k + ": constant, procedure, counted loop calling it\n"
         "LIMIT" + k + " = " + std::to_string(n % 200) + "        ;how much each step adds\n"
         "STEP" + k + ":                    ;A := A + LIMIT" + k + "\n"
         "        add a,#LIMIT" + k + "     ;add the constant\n"
         "        ret                 ;back to the caller\n"
         "        mov r7,#10          ;ten rounds\n"
         "LOOP" + k + ":\n"
         "        mov a,#3            ;call with A = 3\n"
         "        lcall STEP" + k + "\n"
         "        jnz 1$              ;leave when A is zero\n"
         "        ljmp EXIT" + k + "\n"
         "1$:     cjne a,#7,2$        ;one more step when A is 7\n"
         "        lcall STEP" + k + "\n"
         "2$:     djnz r7,3$          ;count down R7\n"
         "        sjmp EXIT" + k + "\n"
         "3$:     ljmp LOOP" + k + "\n"
         "EXIT" + k + ":\n";
}

std::string BenchAsmSource() {
  std::string source =
      "; generated benchmark source, the assembler's twin of BENCH.VLK\n"
      "        .area CODE (ABS)\n"
      "        .org 0\n"
      "        ljmp main           ;the reset vector\n"
      "main = 0x33\n";
  // Zeros up to the start address: .ds only reserves, and makebin fills with FFh.
  for (int row = 0; row < 6; ++row) source += "        .db 0,0,0,0,0,0,0,0\n";
  for (int n = 1; 51 + 28 * n <= 2048; ++n) source += AsmBlock(n);
  return source;
}

// examples/ECHO.VLK for sdas8051, line for line.
std::string EchoAsmSource() {
  std::string source =
      "; ECHO.ASM  the assembler's twin of ECHO.VLK: answers every byte received on the\n"
      "; serial port with that byte + 1, at 9600 baud with an 11.0592 MHz crystal.\n"
      "TMOD = 0x89\nTH1 = 0x8D\nTL1 = 0x8B\nTR1 = 0x8E           ;bit: timer 1 run\n"
      "SCON = 0x98\nSBUF = 0x99\nRI = 0x98            ;bit: byte received\n"
      "TI = 0x99            ;bit: byte sent\n"
      "        .area CODE (ABS)\n"
      "        .org 0\n"
      "        ljmp main           ;the reset vector\n"
      "main = 0x33\n";
  for (int row = 0; row < 6; ++row) source += "        .db 0,0,0,0,0,0,0,0\n";
  source +=
      "        mov TMOD,#0x20      ;timer 1: 8-bit auto reload\n"
      "        mov TH1,#0xFD       ;reload value for 9600 baud\n"
      "        mov TL1,#0xFD\n"
      "        setb TR1            ;start timer 1\n"
      "        mov SCON,#0x50      ;serial mode 1, receiver on\n"
      "forever:\n"
      "waitrx: jb RI,gotrx         ;wait for a byte\n"
      "        ljmp waitrx\n"
      "gotrx:  clr RI\n"
      "        mov a,SBUF          ;take it\n"
      "        inc a               ;answer with the byte + 1\n"
      "        mov SBUF,a\n"
      "waittx: jb TI,senttx        ;wait until it is sent\n"
      "        ljmp waittx\n"
      "senttx: clr TI\n"
      "        ljmp forever\n";
  return source;
}

std::string ReadExample(const char* name) {
  std::string bytes, error;
  if (!platform::ReadFileBytes(std::string(VK_SOURCE_DIR) + "/examples/" + name, bytes, error))
    std::fprintf(stderr, "bench_compiler: cannot read %s\n", error.c_str());
  return bytes;
}

std::string ShippedTable() {
  std::string bytes, error;
  if (!platform::ReadFileBytes(std::string(VK_SOURCE_DIR) + "/examples/VELKO.TAB", bytes, error))
    std::fprintf(stderr, "bench_compiler: cannot read table %s\n", error.c_str());
  return bytes;
}

compiler::CompilerState state;

void Prepare(benchmark::State& st, const std::string& table) {
  compiler::InitCompilerState(state);
  compiler::LoadMacroTableBytes(state.table, table);
}

void CompileBench(benchmark::State& st, bool listing) {
  const std::string table = ShippedTable();
  const std::string source = BenchSource();
  Prepare(st, table);
  std::string out;
  compiler::CompileSink sink;
  if (listing) {
    sink.row = [&](const compiler::ListingRow& row) {
      out += compiler::FormatListingRow(row);
      out += '\n';
    };
  }
  int lines = 0;
  for (auto _ : st) {
    out.clear();
    compiler::CompileSource(state, source, sink);
    benchmark::DoNotOptimize(state.image.bytes.data());
    lines = state.errorLine - 1;
  }
  if (state.errorCode != 0) st.SkipWithError(state.errorText.c_str());
  st.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["image_bytes/s"] =
      benchmark::Counter(state.image.length, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["source_bytes"] = static_cast<double>(source.size());
  st.counters["image_bytes"] = state.image.length;
  st.counters["lines"] = lines;
}

void BM_CompileSource(benchmark::State& st) { CompileBench(st, false); }
void BM_CompileSourceWithListing(benchmark::State& st) { CompileBench(st, true); }
BENCHMARK(BM_CompileSource)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileSourceWithListing)->Unit(benchmark::kMicrosecond);

void BM_LoadMacroTable(benchmark::State& st) {
  const std::string table = ShippedTable();
  for (auto _ : st) {
    compiler::LoadMacroTableBytes(state.table, table);
    benchmark::DoNotOptimize(state.table.count);
  }
}
BENCHMARK(BM_LoadMacroTable)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-fixture") == 0) {
    std::string error;
    const std::string dir = argv[2];
    if (!platform::SaveFile(platform::JoinPath(dir, "VELKO.TAB"), ShippedTable(), error) ||
        !platform::SaveFile(platform::JoinPath(dir, "BENCH.VLK"), BenchSource(), error) ||
        !platform::SaveFile(platform::JoinPath(dir, "BENCH.ASM"), BenchAsmSource(), error) ||
        !platform::SaveFile(platform::JoinPath(dir, "ECHO.VLK"), ReadExample("ECHO.VLK"), error) ||
        !platform::SaveFile(platform::JoinPath(dir, "ECHO.ASM"), EchoAsmSource(), error)) {
      std::fprintf(stderr, "bench_compiler: %s\n", error.c_str());
      return 2;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
