// s51 (Debian's sdcc-ucsim) as a test peer for the 8052 core: a child process of the
// test whose console we drive through two pipes, many runs per process.
//
// A run loads a state (console commands that write code, internal RAM, SFRs and
// external RAM), steps a number of instructions and reads everything back. The
// console, as measured on s51 0.6.4:
//   - s51 echoes what it reads from a pipe, one write call a character, and reads
//     ahead of the command it works on, so the echo stands between the answers,
//     anywhere, even inside the echo of one line. The answers themselves come whole
//     and in order. So only answers of a form no echo has are looked for:
//   - `expr /0 N+0x5a000000` answers "0x5a0000NN": the sum frames a run's answers;
//   - `step N` answers "Stop at 0xPC: (109) stepped T ticks" and the registers: the PC
//     after the steps and the oscillator periods they took (12 a machine cycle). Its
//     "Simulated T ticks" line comes only at times, when s51 finds its console idle;
//   - `dump /h MEM FROM TO COUNT` answers one line "0xFROM xx xx ..." (the echo has
//     "0x" after the blanks). `dump /b` (binary) is cheaper but cannot be told from
//     the echo.
// s51 writes its answers a few bytes per write call too, so the cost of a run is the
// length of its commands and answers.
//
// Everything is bounded: a start waits at most a few seconds, and a batch fails when
// s51 gives no answer for kQuietLimitUs. The process is ours alone and is ended by its
// pid (S51PeerStop).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace chiptest {

struct S51Peer {
  int pid = -1;
  int toS51 = -1;    // write end of s51's console input
  int fromS51 = -1;  // read end of its console output
  std::string answer;  // console output not yet taken
  uint32_t marker = 0; // the last marker value used
};

// One run: `setup` holds console commands, one per line (their answers are not
// read); then `steps` instructions; then internal RAM, the SFRs and `xram` ranges
// (inclusive) are read back.
struct S51Job {
  std::string setup;
  uint32_t steps = 0;
  std::vector<std::pair<uint16_t, uint16_t>> xram;
};

struct S51Result {
  uint16_t pc = 0;
  uint64_t ticks = 0;        // oscillator periods the steps took
  uint8_t iram[256] = {};
  uint8_t sfr[128] = {};     // 80h..FFh as s51 holds them (port latches)
  std::vector<uint8_t> xram; // the ranges of the job, one after the other
};

// True when s51 can be started (found on PATH).
bool S51Available();

// Starts s51 as an 8052 (the crystal does not matter: counts are in ticks), with code
// memory and external RAM cleared; runs then change only what their setup writes.
bool S51PeerStart(S51Peer& peer, std::string& error);

// Ends s51 (the process we started, by its pid) and closes the pipes.
void S51PeerStop(S51Peer& peer);

// Runs the jobs in order, the commands of all of them streamed while s51 answers. `results` gets one entry per job. False with a message when s51 ends,
// stops answering, or answers something we cannot read.
bool S51PeerRun(S51Peer& peer, const std::vector<S51Job>& jobs, std::vector<S51Result>& results,
                std::string& error);

// A console command writing `bytes` into memory `mem` ("rom", "iram", "sfr", "xram")
// from `address`, as lines of at most 32 values.
std::string S51SetMemory(const char* mem, uint32_t address, const uint8_t* bytes, size_t n);

}  // namespace chiptest
