#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/fdio.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/keydecoder.h"
#include "platform/terminal/mouse.h"
#include "platform/terminal/termrestore.h"
#include "platform/terminal/terminalstate.h"

namespace platform {
namespace terminaldetail {
namespace {

void FeedMouse(const MouseReport& m) {
  FeedMousePosition(m.x, m.y);
  if (m.pressed) {
    FeedMouseButton(m.button, true);
  } else if (!m.motion) {
    if (m.button >= 0) {
      FeedMouseButton(m.button, false);
    } else {
      FeedMouseButton(0, false);
      FeedMouseButton(1, false);
    }
  }
}

void TakeDecoded(DecodedInput& in) {
  // While "Terminal too small" is shown the program's screen is not seen: keys and
  // mouse reports are dropped rather than acted on blindly.
  if (!g_term.tooSmall) {
    for (const KeyStroke& k : in.keys) g_term.keys.push_back(k);
    for (const MouseReport& m : in.mouse) FeedMouse(m);
  }
  in.keys.clear();
  in.mouse.clear();
}

void DrainWake() {
  char buf[64];
  while (read(g_term.wakePipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

bool Poll(int64_t waitUs, KeyStroke& key) {
  int64_t deadline = waitUs < 0 ? -1 : NowUs() + waitUs;
  for (;;) {
    if (TakeTerminalContinued()) EnterAgain();
    if (g_winch) Present();
    if (g_term.tooSmall) g_term.keys.clear();  // typed before the terminal shrank
    if (!g_term.keys.empty()) {
      key = g_term.keys.front();
      g_term.keys.pop_front();
      return true;
    }
    if (!g_term.running || g_term.suspended) {
      // Another program has the terminal: nothing to read, but a wait still waits.
      if (waitUs != 0) SleepUs(waitUs < 0 || waitUs > 50000 ? 50000 : waitUs);
      return false;
    }
    int64_t now = NowUs();
    int64_t until = deadline;
    bool pending = DecoderPending(g_term.decoder);
    if (pending) {
      int64_t escAt = g_term.lastByteUs + g_term.escDelayUs;
      if (until < 0 || escAt < until) until = escAt;
    }
    int64_t wait = until < 0 ? -1 : (until > now ? until - now : 0);
    pollfd fds[2] = {{g_term.inFd, POLLIN, 0}, {g_term.wakePipe[0], POLLIN, 0}};
    timespec ts{};
    int r = ppoll(fds, 2, PollTimeout(wait, ts), nullptr);
    if (r < 0 && errno != EINTR) return false;
    if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[512];
      ssize_t n = read(g_term.inFd, buf, sizeof buf);
      if (n > 0) {
        DecodedInput in;
        DecodeBytes(g_term.decoder, buf, size_t(n), in);
        bool mouseOnly = in.keys.empty() && !in.mouse.empty();
        TakeDecoded(in);
        g_term.lastByteUs = NowUs();
        if (mouseOnly) {
          // Mouse input: let the keyboard run its tick hook, which turns it into keys.
          NoteSourceInput();
          return false;
        }
        continue;
      }
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal went away: end as a hang-up does (restore, then stop).
        raise(SIGHUP);
        return false;
      }
    }
    if (r > 0 && (fds[1].revents & POLLIN)) {
      DrainWake();
      if (TakeTerminalContinued()) {
        EnterAgain();
        Present();
      }
      if (!g_term.keys.empty()) continue;
      return false;
    }
    now = NowUs();
    if (pending && now >= g_term.lastByteUs + g_term.escDelayUs) {
      DecodedInput in;
      DecodeTimeout(g_term.decoder, in);
      TakeDecoded(in);
      continue;
    }
    if (deadline >= 0 && now >= deadline) return !g_term.keys.empty() ? Poll(0, key) : false;
  }
}

}  // namespace terminaldetail
}  // namespace platform
