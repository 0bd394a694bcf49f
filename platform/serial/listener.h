// The server side of a network serial port, for the simulated board: a listening TCP
// socket that takes one client at a time and speaks telnet COM-PORT-OPTION
// (platform/serial/rfc2217.h) in the server role, so that the board sees the baud rate, the
// line format and DTR/RTS that the PC sets, in order with the data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial/rfc2217.h"

namespace platform {

struct ComListener {
  int fd = -1;
  std::string address;  // "127.0.0.1"
  int port = 0;         // the port bound (useful when 0 was asked for)
};

// Listens on "[ADDRESS:]PORT" (ADDRESS 127.0.0.1 unless given; PORT 0 picks a free
// one). False with the cause in `error`.
bool ComListen(ComListener& l, const std::string& where, std::string& error);
void ComListenerClose(ComListener& l);

struct ComServerConn {
  int fd = -1;
  std::string peer;  // "127.0.0.1:40312"
  ComProtocol com;
};

// Takes a waiting client (call when the listener is readable). The opening option
// requests are sent at once.
bool ComAccept(ComListener& l, ComServerConn& c, std::string& error);
// Reads what has arrived without waiting: data for the board appended to `data`, the
// client's commands (already answered) to `events`; an event's `at` is the size
// `data` had when it came, so the order of settings and bytes is kept. False when the client has gone
// (`error` says how: "" for an orderly close).
bool ComServerRead(ComServerConn& c, std::string& data, std::vector<ComEvent>& events,
                   std::string& error);
// Sends board output (IAC doubled). False when the client has gone.
bool ComServerSend(ComServerConn& c, const std::string& data);
// Sends a modem state notification (CTS/DSR/RI/CD bits as in the 8250's MSR).
bool ComServerNotifyModem(ComServerConn& c, uint8_t state);
void ComServerClose(ComServerConn& c);

}  // namespace platform
