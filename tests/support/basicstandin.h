// A stand-in for the BASIC-52 interpreter, an 8051 program of our own: at the points the
// PC programs depend on it behaves as the chip does. It times the first blank on P3.0
// for its baud rate (timer 2, as the chip does; 1200 to 19200 baud), echoes what is
// typed, answers PRINT CBY(n), PRINT PORT1, PORT1 = n, PWM a,b,c, program lines, LIST
// (re-spaced), NEW, RUN and Ctrl-C with the chip's texts after the chip's working
// times, and loses what comes while it works. Assembled by sdas8051 at test time; run
// by `boardsim basic --rom FILE` on the kit's core.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace chiptest {

// The program's sign-on: the chip's form with its own name.
constexpr const char* kStandInSignOn = "\r\n*STAND-IN BASIC*\r\nREADY\r\n>";

std::string BasicStandInSource();
// The assembled program (empty with `error` when sdas8051 is missing or fails).
std::vector<uint8_t> BasicStandIn(std::string& error);

}  // namespace chiptest
