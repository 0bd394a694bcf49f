#include "platform/files/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fdio.h"

namespace platform {

namespace {

bool WriteBytes(int fd, const std::string& bytes, const std::string& name, std::string& error) {
  if (WriteAll(fd, bytes.data(), bytes.size())) return true;
  error = name + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool ReadStandardInput(std::string& bytes, std::string& error, int64_t maxBytes) {
  bytes.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("standard input: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    bytes.append(buf, size_t(n));
    if (int64_t(bytes.size()) > maxBytes) {
      error = "standard input: more than " + std::to_string(maxBytes) + " bytes";
      return false;
    }
  }
}

bool WriteStandardOutput(const std::string& bytes, std::string& error) {
  std::fflush(stdout);
  return WriteBytes(STDOUT_FILENO, bytes, "standard output", error);
}

bool IsStreamFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool WriteStreamFile(const std::string& path, const std::string& bytes, std::string& error) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = WriteBytes(fd, bytes, path, error);
  if (close(fd) != 0 && ok) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return ok;
}

StandardStreamsKind StandardStreams() {
  StandardStreamsKind k;
  k.errorIsTerminal = isatty(STDERR_FILENO) == 1;
  if (!k.errorIsTerminal || isatty(STDOUT_FILENO) != 1) return k;
  struct stat out {}, err {};
  k.outputOnSameTerminal = fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
                           out.st_rdev == err.st_rdev;
  return k;
}

}  // namespace platform
