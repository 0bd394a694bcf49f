/*
 * Carries a write through partial results, signals and full descriptors until its last byte is
 * out, and turns microsecond counts into timespecs.
 */
#include "platform/fdio.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace platform {

bool WriteAll(int fd, const char* data, size_t size, const WriteWait& wait,
              const WritePiece& write) {
  while (size > 0) {
    const ssize_t n = write ? write(data, size) : ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait.pollMs >= 0) {
      // Tested only when there is no room, so steady progress is never cut off; a poll already
      // running may overrun the deadline by up to pollMs.
      if (wait.deadlineUs >= 0 && MonotonicNowUs() > wait.deadlineUs) {
        errno = EAGAIN;
        return false;
      }
      pollfd p{fd, POLLOUT, 0};
      const int r = poll(&p, 1, wait.pollMs);
      if (r > 0 && wait.pollErrorErrno != 0 && (p.revents & (POLLERR | POLLNVAL))) {
        errno = wait.pollErrorErrno;
        return false;
      }
      continue;  // room again, or still waiting for it
    }
    if (n == 0) errno = EIO;
    return false;
  }
  return true;
}

timespec TimespecFromUs(int64_t us) {
  timespec ts{};
  ts.tv_sec = time_t(us / 1000000);
  // 1500000 us gives 1 s with 500000 us left over, thus 500000000 ns.
  ts.tv_nsec = long(us % 1000000) * 1000;
  return ts;
}

timespec* PollTimeout(int64_t us, timespec& ts) {
  if (us < 0) return nullptr;
  ts = TimespecFromUs(us);
  return &ts;
}

}  // namespace platform
