// Internal to platform/: the descriptor chores its back ends share. Nothing above
// platform/ includes this header.
#pragma once
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// How WriteAll meets a descriptor without room (EAGAIN): a blocking file never does.
struct WriteWait {
  // Waits for room (poll for POLLOUT) this long and tries again; -1: EAGAIN fails the
  // write like any other error.
  int pollMs = -1;
  // Gives up once MonotonicNowUs() has passed this time; -1: waits as long as it takes.
  int64_t deadlineUs = -1;
  // errno the write fails with when the wait for room reports an error on the descriptor
  // (POLLERR, POLLNVAL); 0: such a report is only a wake-up.
  int pollErrorErrno = 0;
};

// Writes one piece, as write(2) does: the bytes taken, or -1 with errno set.
using WritePiece = std::function<ssize_t(const char* data, size_t size)>;

// Writes all `size` bytes through `write` (write(2) on fd when empty), taking partial
// writes and retrying after EINTR. False with errno set when they did not all go: the
// failing call's errno, EIO for a write that took nothing, EAGAIN once the deadline passed.
bool WriteAll(int fd, const char* data, size_t size, const WriteWait& wait = {},
              const WritePiece& write = nullptr);

// The time span `us` (>= 0) as a timespec.
timespec TimespecFromUs(int64_t us);
// The timeout argument of ppoll for a wait of `us` microseconds: &ts set to it, or
// nullptr (no limit) when us < 0.
timespec* PollTimeout(int64_t us, timespec& ts);

}  // namespace platform
