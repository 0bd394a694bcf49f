// The 8052 core flat out, in machine cycles per second of the host (the chip at
// 11.0592 MHz makes 921 600): a delay loop, a program idling on its serial port with
// timer 1 as the baud clock, and one that sends without a pause while timer 0 calls
// an interrupt routine every 256 cycles; and what the run's saved copy costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "chip/chip.h"

namespace {

// MOV SP,#30h / timer 1 at 9600 / MOV SCON,#50h / SETB TR1 / MOV A,#'A' / CLR TI /
// MOV SBUF,A / JNB TI,$ / MOV R2,#20h / MOV R1,#0 / MOV R0,#0 / NOP / DJNZ R0 /
// DJNZ R1 / DJNZ R2 / ... / SJMP $: 32 x 256 x 256 times "NOP; DJNZ R0".
const std::vector<uint8_t> kDelayLoop = {
    0x75, 0x81, 0x30, 0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0x75, 0x8B, 0xFD, 0x75,
    0x98, 0x50, 0xD2, 0x8E, 0x74, 0x41, 0xC2, 0x99, 0xF5, 0x99, 0x30, 0x99, 0xFD,
    0x7A, 0x20, 0x79, 0x00, 0x78, 0x00, 0x00, 0xD8, 0xFD, 0xD9, 0xF9, 0xDA, 0xF5,
    0x74, 0x42, 0xC2, 0x99, 0xF5, 0x99, 0x30, 0x99, 0xFD, 0x80, 0xFE};

// Timer 1 at 9600, receiver on, then JNB RI,$ / SJMP back for ever.
const std::vector<uint8_t> kIdleOnSerial = {
    0x75, 0x89, 0x20,  // MOV TMOD,#20h
    0x75, 0x8D, 0xFD,  // MOV TH1,#0FDh
    0x75, 0x8B, 0xFD,  // MOV TL1,#0FDh
    0xD2, 0x8E,        // SETB TR1
    0x75, 0x98, 0x50,  // MOV SCON,#50h
    0x30, 0x98, 0xFD,  // JNB RI,$
    0x80, 0xFB,        // SJMP back
};

// LJMP 30h; timer 0's routine at 0Bh: INC 30h / RETI; at 30h: both timers in mode 2,
// timer 1 at 9600, interrupts on, then MOV A,30h / MOV SBUF,A / JNB TI,$ / CLR TI /
// SJMP back.
std::vector<uint8_t> SendingWithInterrupts() {
  std::vector<uint8_t> p(0x50, 0x00);
  const uint8_t start[] = {0x02, 0x00, 0x30};
  const uint8_t isr[] = {0x05, 0x30, 0x32};
  const uint8_t main[] = {0x75, 0x89, 0x22, 0x75, 0x8C, 0x00, 0x75, 0x8D, 0xFD, 0x75, 0x8B,
                          0xFD, 0x75, 0x98, 0x50, 0x75, 0xA8, 0x82, 0x75, 0x88, 0x50, 0xE5,
                          0x30, 0xF5, 0x99, 0x30, 0x99, 0xFD, 0xC2, 0x99, 0x80, 0xF5};
  std::copy(std::begin(start), std::end(start), p.begin());
  std::copy(std::begin(isr), std::end(isr), p.begin() + 0x0B);
  std::copy(std::begin(main), std::end(main), p.begin() + 0x30);
  return p;
}

void RunProgram(benchmark::State& state, const std::vector<uint8_t>& program) {
  auto c = std::make_unique<chip::Chip>();
  chip::PowerOn(*c);
  std::copy(program.begin(), program.end(), c->code);
  constexpr uint64_t kSlice = 921600;  // a second of chip time per iteration
  uint64_t cycles = 0;
  for (auto _ : state) {
    const uint64_t start = c->cycles;
    chip::Run(*c, start + kSlice);
    chip::PinEvent e;
    while (chip::TakePinEvent(*c, e)) {
    }
    // A delay loop ends in SJMP $: start it again so every second is the same work.
    if (c->pc >= 0x30 && program.size() == kDelayLoop.size()) c->pc = 0;
    cycles += c->cycles - start;
  }
  state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
  state.counters["x chip"] =
      benchmark::Counter(double(cycles) / 921600.0, benchmark::Counter::kIsRate);
}

void DelayLoop(benchmark::State& state) { RunProgram(state, kDelayLoop); }
void IdleOnSerial(benchmark::State& state) { RunProgram(state, kIdleOnSerial); }
void SendingWithTimerInterrupts(benchmark::State& state) {
  RunProgram(state, SendingWithInterrupts());
}

// The copy a run saves so that a byte from the PC can be taken at its moment.
void SaveTheChip(benchmark::State& state) {
  auto a = std::make_unique<chip::Chip>();
  auto b = std::make_unique<chip::Chip>();
  chip::PowerOn(*a);
  for (auto _ : state) {
    *b = *a;
    benchmark::DoNotOptimize(b->cycles);
  }
}

BENCHMARK(DelayLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleOnSerial)->Unit(benchmark::kMillisecond);
BENCHMARK(SendingWithTimerInterrupts)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveTheChip);

}  // namespace

BENCHMARK_MAIN();
