// Link to the 8051 simulator s51 (Debian package sdcc-ucsim): runs a downloaded image
// on a simulated board and carries the bytes of its serial port.
//
// S51Start writes the image as Intel HEX (from address 0) into a private temporary
// folder, picks a free loopback TCP port, starts
//     s51 -X 11.0592M -k PORT -g FILE.ihx
// with its console on /dev/null (nothing of it shows to the user), connects to the
// port and from then on carries the program's UART. s51 serves that port as a telnet
// line: its option negotiation is stripped and a data byte FFh travels doubled, both
// ways, so the link is 8-bit clean for the caller.
//
// One S51Link runs at most one simulation: starting a new image stops the running one
// first. S51Stop (and a new start) ends the s51 process and removes the temp folder.
// No call throws or exits; failures return false with a text naming what failed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct S51Link {
  int pid = -1;            // s51 process, -1 when none runs
  int fd = -1;             // TCP connection to its UART, -1 when none
  int consoleFd = -1;      // write end of s51's (silent) console input
  int port = 0;            // loopback port s51 serves the UART on
  std::string dir;         // private temp folder holding the HEX file
  std::string program;     // s51 program used (default "s51", searched on PATH)
  // Telnet decoding state of the incoming stream (bytes after IAC not yet complete).
  int iacState = 0;
  uint8_t iacVerb = 0;
  bool sawEnd = false;     // the connection was closed by s51
};

// Resets the record to "nothing running" (does not stop a running s51: use S51Stop).
void S51Init(S51Link& link);

// Sets the s51 program to use (a path or a name searched on PATH); default "s51".
void S51SetProgram(S51Link& link, const std::string& program);

// Writes `image` (bytes from address 0) as Intel HEX and runs it in s51 at 11.0592 MHz.
// A simulation already running on `link` is stopped first. On return true the program
// runs and its serial port is connected. A missing s51 gives a message naming the
// package sdcc-ucsim.
bool S51Start(S51Link& link, const std::vector<uint8_t>& image, std::string& error);

// Ends the running s51 (if any), closes the connection and removes the temp folder.
void S51Stop(S51Link& link);

// True while a simulation is running and connected.
bool S51Running(const S51Link& link);

// Descriptor to poll for readable program output; -1 when nothing runs.
int S51Fd(const S51Link& link);

// Reads what is available now (never blocks) and returns up to `max` decoded program
// output bytes (telnet negotiation removed, FF FF turned into FF). Returns 0 when
// nothing is there yet; after s51 closed the line, S51Running turns false.
size_t S51Read(S51Link& link, uint8_t* out, size_t max);

// Sends bytes to the program's serial port (each FFh doubled). Returns false when no
// simulation runs or the connection failed.
bool S51Write(S51Link& link, const uint8_t* data, size_t size);

// Intel HEX text of `image` from address 0: data records of 16 bytes, then the end
// record. Lines end in CR LF.
std::string S51IntelHex(const std::vector<uint8_t>& image);

}  // namespace tools
