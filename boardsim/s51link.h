// Link to the 8051 simulator s51 (Debian package sdcc-ucsim): runs a downloaded image
// on a simulated board at the chip's own speed and carries the bytes of its serial port.
//
// S51Start writes the image as Intel HEX (from address 0) into a private temporary
// folder (mode 0700), makes named pipes there for the UART's input and output and for
// the console's commands, and starts
//     s51 -X XTAL -S in=DIR/uart.in,out=DIR/uart.out DIR/image.ihx
// with its console reading DIR/console.in and answering on a pipe of the link, its
// error output on /dev/null, so nothing of it shows to the user. The named pipes
// carry the UART raw in both directions: every byte value, FFh, NUL, CR, LF and ^X
// included, passes unchanged. (s51's TCP serial port, -k, is not used: it speaks
// telnet, turns CR and LF the program sends into CR LF, and opens its own control
// menu on a received ^X, so it is not 8-bit clean.) While bytes for the program are
// on their way s51's every-cycle UART check (uart0_check_often) is on: without it s51
// hands buffered input to the program only one byte per console command; with it the
// simulation costs about six times as much, so it is off the rest of the time.
//
// s51 runs the program in slices of about 5 ms of chip time ("step N" on its console,
// followed by an expression that reads P0-P3, so every reply also gives the ports),
// paced to real time by boardsim/s51pacer.h: the link holds s51 (SIGSTOP) once
// the simulation is too far ahead of the chip. S51Service does this work; every wait of the
// link runs it, and a caller with its own wait loop polls S51Fds and calls S51Service
// when one is readable or S51DueUs has come.
//
// One S51Link runs at most one simulation: starting a new image stops the running one
// first. S51Stop (and a new start) ends the s51 process and removes the temp folder;
// the s51 process also ends when the process that started it dies.
// No call throws or exits; failures return false with a text naming what failed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "boardsim/s51pacer.h"

namespace tools {

struct S51Link {
  int pid = -1;            // s51 process, -1 when none runs
  int outFd = -1;          // read end of the program's UART output, -1 when none
  int inFd = -1;           // write end of the program's UART input, -1 when none
  int consoleFd = -1;      // write end of s51's console input
  int answerFd = -1;       // read end of s51's console output
  std::string dir;         // private temp folder holding the HEX file and the pipes
  std::string program;     // s51 program used (default "s51", searched on PATH)
  int64_t xtalHz = kChipXtalHz;  // crystal of the simulated board
  bool sawEnd = false;     // s51 closed its output: the simulation has ended
  // pacing
  S51Pacer pacer;
  std::string answer;      // console output not yet taken as a reply
  std::vector<int64_t> queued;  // instruction counts of the slices sent, oldest first
  bool held = false;       // s51 is paused (SIGSTOP) until pacer.pauseUntilUs
  bool notedStop = false;  // the power-down note was given
  size_t imageBytes = 0;   // size of the image running
  uint8_t ports[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // P0-P3 as the chip shows them now
  PortsTimeline portsLine;  // the ports of slices s51 finished ahead of the chip
  int64_t slices = 0;      // replies taken
  int64_t lookAtUs = -1;   // >= 0: replies are let pile up until then (S51AnswerFd is -1)
  bool checkOften = false; // s51 looks at its UART input at every cycle
  int64_t slicesSinceFeed = 1 << 30;  // slices sent since the UART input last held bytes
  std::vector<std::string> notes;  // events for the caller's log (S51TakeNotes)
};

// One slice's reply on s51's console: the clock ticks it simulated and P0-P3 after it.
struct S51Reply {
  int64_t ticks = 0;
  uint8_t ports[4] = {0, 0, 0, 0};
};

// Takes the first complete reply off the front of `answer` (console output so far):
// the "Simulated N ticks" line of a step, then the line "0xP0P1P2P3" of the port
// expression. Text before it (the banner, command echoes, the register dump) is
// dropped with it. False, `answer` unchanged, when no reply is complete yet.
bool S51TakeReply(std::string& answer, S51Reply& reply);

// Resets the record to "nothing running" (does not stop a running s51: use S51Stop).
void S51Init(S51Link& link);

// Sets the s51 program to use (a path or a name searched on PATH); default "s51".
void S51SetProgram(S51Link& link, const std::string& program);

// Sets the crystal of the simulated board in Hz (default 11.0592 MHz); the next start
// uses it.
void S51SetCrystal(S51Link& link, int64_t xtalHz);

// Writes `image` (bytes from address 0, at most 64 KB) as Intel HEX and runs it in s51
// at the crystal's speed. A simulation already running on `link` is stopped first. On return
// true the program runs and its serial port is connected; the simulation starts at
// once and output the program sends before the first S51Read waits in the pipe. A
// missing s51 gives a message naming the package sdcc-ucsim.
bool S51Start(S51Link& link, const std::vector<uint8_t>& image, std::string& error);

// Ends the running s51 (if any), closes the pipes and removes the temp folder.
void S51Stop(S51Link& link);

// True while a simulation is running (s51 has not closed its output).
bool S51Running(const S51Link& link);

// Descriptor to poll (POLLIN) for program output; it also turns readable when s51
// ends (S51Read then notes the end). -1 when nothing runs.
int S51Fd(const S51Link& link);
// Descriptor of s51's console replies to poll as well (S51Service takes them); -1 when
// nothing runs, and for a moment after replies were taken, while more are let pile
// up (S51DueUs then tells when to look again).
int S51AnswerFd(const S51Link& link);
// Real time (platform::MonotonicNowUs) at which S51Service must run next without a
// reply (s51 is to be let go, the chip reaches ports a slice reported ahead of it, or
// the replies let pile up are to be taken), -1 when only a reply can bring work.
int64_t S51DueUs(const S51Link& link);
// Takes the replies that came, paces (holds or releases s51) and keeps the next slices
// queued. Never blocks.
void S51Service(S51Link& link);
// Events since the last call, for a log: "host too slow ...", "back to the chip's
// speed", "the program stopped the chip's clock (power-down)".
std::vector<std::string> S51TakeNotes(S51Link& link);

// Waits up to `timeoutMs` for program output (or the end of s51) to be readable,
// pacing the simulation meanwhile. False on timeout or when nothing runs.
bool S51WaitReadable(S51Link& link, int timeoutMs);

// Reads what is available now (never blocks), up to `max` program output bytes.
// Returns 0 when nothing is there yet; once s51 has ended, S51Running turns false.
size_t S51Read(S51Link& link, uint8_t* out, size_t max);

// Sends bytes to the program's serial port, unchanged. Returns false when no
// simulation runs or the bytes cannot be passed on within a few seconds (s51 takes
// each byte at the UART's own pace; the pipe holds 64 KB meanwhile).
bool S51Write(S51Link& link, const uint8_t* data, size_t size);

// Intel HEX text of `image` from address 0: data records of 16 bytes, then the end
// record. Lines end in CR LF.
std::string S51IntelHex(const std::vector<uint8_t>& image);

}  // namespace tools
