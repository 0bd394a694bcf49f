// Link to the 8051 simulator s51 (Debian package sdcc-ucsim): runs a downloaded image
// on a simulated board and carries the bytes of its serial port.
//
// S51Start writes the image as Intel HEX (from address 0) into a private temporary
// folder (mode 0700) with a start-up file s51.cfg, makes two named pipes there for the
// UART's input and output and starts
//     s51 -C DIR/s51.cfg -X 11.0592M -S in=DIR/uart.in,out=DIR/uart.out -g DIR/image.ihx
// with its command console on a silent pipe and its own output on /dev/null, so
// nothing of it shows to the user. The named pipes carry the UART raw in both
// directions: every byte value, FFh, NUL, CR, LF and ^X included, passes unchanged.
// (s51's TCP serial port, -k, is not used: it speaks telnet, turns CR and LF the
// program sends into CR LF, and opens its own control menu on a received ^X, so it
// is not 8-bit clean.) s51.cfg sets "expr uart0_check_often=1": without it s51 looks
// for UART input only every 200-350 ms, a few bytes per second.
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

namespace tools {

struct S51Link {
  int pid = -1;            // s51 process, -1 when none runs
  int outFd = -1;          // read end of the program's UART output, -1 when none
  int inFd = -1;           // write end of the program's UART input, -1 when none
  int consoleFd = -1;      // write end of s51's (silent) console input
  std::string dir;         // private temp folder holding the HEX file and the pipes
  std::string program;     // s51 program used (default "s51", searched on PATH)
  bool sawEnd = false;     // s51 closed its output: the simulation has ended
};

// Resets the record to "nothing running" (does not stop a running s51: use S51Stop).
void S51Init(S51Link& link);

// Sets the s51 program to use (a path or a name searched on PATH); default "s51".
void S51SetProgram(S51Link& link, const std::string& program);

// Writes `image` (bytes from address 0, at most 64 KB) as Intel HEX and runs it in s51
// at 11.0592 MHz. A simulation already running on `link` is stopped first. On return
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

// Waits up to `timeoutMs` for program output (or the end of s51) to be readable.
// False on timeout or when nothing runs.
bool S51WaitReadable(const S51Link& link, int timeoutMs);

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
