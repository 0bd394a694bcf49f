/*
 * Reads files whole, in part or as a stream, and wraps the POSIX calls for listing, renaming and
 * path handling. Whole and partial reads share one path: the open admits regular files only and
 * hands over their size, which then sets the first buffer of a bounded read. Streams take another
 * path, accepting pipes and devices, and their caller must open, read until 0 or an error, then
 * close. The stream's descriptor and path live in the caller's struct; nothing is kept here
 * between calls.
 */
#include "platform/files/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

bool Fail(std::string& error, const std::string& path, int err) {
  error = path + ": " + strerror(err);
  return false;
}

// Two adjacent stars act as one. Each star may start a recursion for every remaining position of
// the name, so masks with many stars cost the most.
bool MatchFrom(const char* m, const char* n) {
  for (;; ++m, ++n) {
    if (*m == '*') {
      while (*m == '*') ++m;
      if (!*m) return true;
      for (; *n; ++n)
        if (MatchFrom(m, n)) return true;
      return MatchFrom(m, n);
    }
    // The mask is used up: it matches only if the name ends here too, so "a" does not match "ab".
    if (!*m) return !*n;
    if (!*n) return false;
    if (*m != '?' && std::tolower((unsigned char)*m) != std::tolower((unsigned char)*n)) return false;
  }
}

}  // namespace

namespace {

// Opens a file for a whole read: without blocking (a FIFO with no writer would wait
// for ever), and only when it is a regular file. -1 with `error` otherwise.
int OpenForRead(const std::string& path, struct stat& st, std::string& error) {
  // O_NOCTTY keeps a terminal named by the path from becoming the controlling terminal before the
  // type check refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    Fail(error, path, errno);
    return -1;
  }
  // Asks the open descriptor, not the path, so the type and size belong to the file that will be
  // read even if the name changes hands meanwhile.
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    Fail(error, path, e);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    if (S_ISDIR(st.st_mode))
      Fail(error, path, EISDIR);
    else
      error = path + ": not a regular file";
    return -1;
  }
  return fd;
}

// Reads up to `max` bytes; `more` tells whether the file holds further bytes. The size
// the file had at its open is read in one piece straight into `bytes` (no copy, no
// growing string that holds the old and the new buffer at once); a file that grew
// meanwhile is read on in larger pieces.
bool ReadUpTo(int fd, const std::string& path, int64_t max, int64_t sizeHint, std::string& bytes,
              bool& more, std::string& error) {
  bytes.clear();
  more = false;
  // With a limit of 0 the buffer still gets one byte, enough to tell an empty file from one that
  // holds more.
  if (max < 0) max = 0;
  // One byte beyond what is wanted tells the end of the file from "more".
  bytes.resize(size_t(std::min(std::max<int64_t>(sizeHint, 0), max)) + 1);
  // Counts the bytes really read, while bytes.size() is the room. For a 10-byte file and max 4 the
  // room is 5; once 5 bytes are in, the loop stops, 4 are kept and `more` is set.
  size_t have = 0;
  for (;;) {
    // A full buffer must grow or end the loop here: a read of length 0 returns 0 and would pass
    // for the end of the file.
    if (have == bytes.size()) {
      if (int64_t(have) > max) break;
      // The size at open is only a hint. A file that reported 0 but has content fills the single
      // byte, then gets room for 65536, capped at max + 1.
      const int64_t grow = std::max<int64_t>(int64_t(have) * 2, 65536);
      bytes.resize(size_t(std::min(grow, max + 1)));
    }
    ssize_t r = read(fd, bytes.data() + have, bytes.size() - have);
    if (r < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      return Fail(error, path, errno);
    }
    if (r == 0) break;
    have += size_t(r);
  }
  if (int64_t(have) > max) {
    have = size_t(max);
    more = true;
  }
  // Cuts off the unused room and the extra probe byte.
  bytes.resize(have);
  return true;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error,
                   int64_t maxBytes) {
  struct stat st{};
  int fd = OpenForRead(path, st, error);
  if (fd < 0) return false;
  auto tooLarge = [&](int64_t size) {
    error = path + ": too large (" + std::to_string(size) + " bytes, at most " +
            std::to_string(maxBytes) + ")";
    return false;
  };
  // Refused before any buffer is allocated for it.
  if (st.st_size > maxBytes) {
    close(fd);
    bytes.clear();
    return tooLarge(st.st_size);
  }
  bool more = false;
  bool ok = ReadUpTo(fd, path, maxBytes, st.st_size, bytes, more, error);
  close(fd);
  if (ok && more) {  // it grew while it was read
    bytes.clear();
    // The read stopped one byte past the limit, so the message gives that count, 67108865 under
    // the default limit, and not the file's full size.
    return tooLarge(maxBytes + 1);
  }
  return ok;
}

// A longer file is no error here, so `more` is dropped. If the open fails, bytes stays as the
// caller left it.
bool ReadFileStart(const std::string& path, int64_t maxBytes, std::string& bytes,
                   std::string& error) {
  struct stat st{};
  int fd = OpenForRead(path, st, error);
  if (fd < 0) return false;
  bool more = false;
  bool ok = ReadUpTo(fd, path, maxBytes, st.st_size, bytes, more, error);
  close(fd);
  return ok;
}

bool OpenReadStream(ReadStream& s, const std::string& path, std::string& error) {
  s.path = path;
  // Set before the open, so that after a failure CloseReadStream finds nothing to close.
  s.fd = -1;
  // A FIFO's open waits for its writer; a signal meanwhile ends it with EINTR.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(error, path, errno);
  struct stat st{};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // If fstat failed, st is still zeroed and no directory, so errno is taken; it is saved before
    // close can change it.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    return Fail(error, path, err);
  }
  s.fd = fd;
  return true;
}

int64_t ReadStreamSome(ReadStream& s, char* buf, size_t max, std::string& error) {
  const ssize_t n = read(s.fd, buf, max);
  if (n >= 0) return n;
  // Handed back instead of retried, so a caller waiting on a pipe can act on the signal.
  if (errno == EINTR) return kReadInterrupted;
  Fail(error, s.path, errno);
  return -1;
}

bool CloseReadStream(ReadStream& s, std::string& error) {
  if (s.fd < 0) return true;
  const int r = close(s.fd);
  // Cleared whatever close returned: Linux releases the descriptor even when close fails, and a
  // second try could hit a number already reused. A repeated call then returns true at once.
  s.fd = -1;
  if (r != 0 && errno != EINTR) return Fail(error, s.path, errno);
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileSize(const std::string& path, int64_t& size, std::string& error) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return Fail(error, path, errno);
  size = st.st_size;
  return true;
}

bool RemoveFile(const std::string& path, std::string& error) {
  if (unlink(path.c_str()) != 0) return Fail(error, path, errno);
  return true;
}

// The message names `from` even when the trouble lies with `to`.
bool RenameFile(const std::string& from, const std::string& to, std::string& error) {
  if (rename(from.c_str(), to.c_str()) != 0) return Fail(error, from, errno);
  return true;
}

bool MatchMask(const std::string& mask, const std::string& name) {
  // Without this case "*.*" would demand a dot and miss a name like "README"; an empty mask would
  // match only an empty name.
  if (mask == "*.*" || mask == "*" || mask.empty()) return true;
  return MatchFrom(mask.c_str(), name.c_str());
}

bool ListDirectory(const std::string& dir, const std::string& mask, bool includeDirs,
                   std::vector<DirEntry>& out, std::string& error) {
  out.clear();
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return Fail(error, dir, errno);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // "." is left out of the result; ".." stays except for "/", where it leads nowhere new.
    if (name == "." ) continue;
    struct stat st{};
    std::string full = JoinPath(dir.empty() ? "." : dir, name);
    if (stat(full.c_str(), &st) != 0) continue;
    DirEntry de;
    de.name = name;
    de.isDirectory = S_ISDIR(st.st_mode);
    de.size = st.st_size;
    if (name == ".." && dir == "/") continue;
    // The mask is tested for non-directories only; directories depend on includeDirs alone.
    if (de.isDirectory ? includeDirs : MatchMask(mask, name)) out.push_back(de);
  }
  closedir(d);
  // Orders by byte value, so "Z" comes before "a".
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

std::string GetCurrentDir() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return ".";
  return buf;
}

bool SetCurrentDir(const std::string& dir, std::string& error) {
  if (chdir(dir.c_str()) != 0) return Fail(error, dir, errno);
  return true;
}

std::string ProgramDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, size_t(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
}

// An empty dir gives the bare name, and a trailing slash is not doubled: "/" and "x" give "/x".
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool HasDirectoryPart(const std::string& path) { return path.find('/') != std::string::npos; }

std::string GetEnv(const std::string& name, const std::string& fallback) {
  const char* v = getenv(name.c_str());
  // A variable set to an empty string counts as set and does not bring in the fallback.
  return v ? std::string(v) : fallback;
}

}  // namespace platform
