// A misbehaving RFC 2217 server on 127.0.0.1 for the tests: it opens like an honest
// one (options, settings and data answered, every data byte echoed) and, once a
// client has sent its first data byte, plays one attack until that client goes.
// Connections after the attack are served honestly, so a client that reconnects finds
// a working port.
// Every wait in it is bounded; it runs in a thread of the test until destroyed.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace nettest {

enum class Attack {
  kNone,             // an honest echo server
  kToggleOptions,    // DO/DONT and WILL/WONT BINARY, DO/DONT COM-PORT-OPTION, round after round
  kNopFlood,         // IAC NOP as fast as the socket takes it
  kEndlessSub,       // IAC SB COM-PORT-OPTION and never an SE
  kUnknownOptions,   // DO 99 again and again, and never reads a byte
  kDataFlood,        // plain data as fast as the socket takes it
  kNeverReads,       // answers nothing more and reads nothing (its buffers kept small)
  kResetAfter,       // honest until `resetAfter` data bytes came, then a reset; no longer listens
};

struct HostilePeer {
  Attack attack = Attack::kNone;
  // Pace of the attacks that send: bytes a second (0: as fast as the socket takes).
  size_t bytesPerSecond = 0;
  size_t resetAfter = 1;
  int listenFd = -1;
  int port = 0;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> attacking{false};  // the attack has begun on the first connection
  std::atomic<size_t> attackBytes{0};  // bytes of attack sent so far
  std::atomic<int> connections{0};     // connections accepted

  // Listens on 127.0.0.1 (on `atPort`, or a free port for 0) and serves in a thread.
  // False when it cannot.
  bool Start(Attack a, int atPort = 0);
  std::string Url() const;
  ~HostilePeer();
};

// A port on 127.0.0.1 that was free a moment ago (nothing listens there now).
int FreePort();

// Resident memory of a process in KB (VmRSS), or -1.
long ResidentKb(int pid);

}  // namespace nettest
