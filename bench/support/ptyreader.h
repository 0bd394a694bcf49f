// A pseudo-terminal of 80x25 whose master side a thread reads away, so that what the
// back end writes on the slave side never fills the pty's buffer. The reader sleeps in
// poll, so it adds next to nothing to the processor time of an idle program; with
// `noteTimes` it also notes when each byte came.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace benchsupport {

struct PtyReader {
  int master = -1, slave = -1;
  std::atomic<bool> stop{false};
  std::thread reader;
  std::mutex lock;
  std::vector<int64_t> times;  // arrival of each byte (us), with noteTimes; under `lock`

  // pollMs: how long the reader sleeps in poll before it looks at `stop` again.
  PtyReader(bool noteTimes, int pollMs) {
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ioctl(slave, TIOCSWINSZ, &ws);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    reader = std::thread([this, noteTimes, pollMs] {
      char buf[8192];
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, pollMs) <= 0) continue;
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) {
          if (!noteTimes) continue;
          int64_t now = platform::NowUs();
          std::lock_guard<std::mutex> g(lock);
          for (ssize_t i = 0; i < n; ++i) times.push_back(now);
        }
      }
    });
  }
  ~PtyReader() {
    stop = true;
    reader.join();
    close(master);
    close(slave);
  }
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;
};

}  // namespace benchsupport
