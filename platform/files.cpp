/*
 * Wraps POSIX calls for whole-file reads, replacement by rename, directory listing and path
 * handling. Calls with an error argument turn errno into a message, while the lookups of the
 * current and the program folder fall back to "." instead. A save runs in a fixed order: resolve a
 * link, refuse a non-regular target, fill a temporary file in the target's folder, then rename it.
 * A listing joins each entry to its folder for stat, then filters by mask. No state is kept here,
 * but the current folder and the umask belong to the whole process.
 */
#include "platform/files.h"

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

// Takes the errno value as an argument so that callers can save it before a close or unlink
// overwrites it. The fixed false result lets them fail in one return statement.
bool Fail(std::string& error, const std::string& path, int err) {
  error = path + ": " + strerror(err);
  return false;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      // The signal came before any byte was taken, so the same piece is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Compares character by character and recurses only at a star, trying the rest of the mask at each
// later position of the name. For "*.txt" and "a.TXT" the rest ".txt" fails at "a" and matches at
// ".TXT".
bool MatchFrom(const char* m, const char* n) {
  for (;; ++m, ++n) {
    if (*m == '*') {
      while (*m == '*') ++m;
      if (!*m) return true;
      for (; *n; ++n)
        if (MatchFrom(m, n)) return true;
      // The name is used up while the mask still holds a character other than a star, so this
      // comes out false.
      return MatchFrom(m, n);
    }
    if (!*m) return !*n;
    if (!*n) return false;
    // tolower is defined only for unsigned char values and EOF, so a byte above 127 must not reach
    // it as a negative char.
    if (*m != '?' && std::tolower((unsigned char)*m) != std::tolower((unsigned char)*n)) return false;
  }
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(error, path, errno);
  struct stat st{};
  // A read-only open succeeds on a directory, so it has to be refused here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return Fail(error, path, EISDIR);
  }
  // Reached only after a successful open: an earlier failure leaves the caller's bytes alone, a
  // later read error leaves the part read so far.
  bytes.clear();
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return Fail(error, path, e);
    }
    if (r == 0) break;
    bytes.append(buf, size_t(r));
  }
  close(fd);
  return true;
}

bool WriteFileAtomic(const std::string& shownPath, const std::string& bytes, std::string& error) {
  // A link is written through: the file it points to is replaced, the link stays.
  std::string path = shownPath;
  struct stat lst{};
  if (lstat(shownPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char real[PATH_MAX];
    // realpath follows the whole chain of links; a dangling link fails here.
    if (!realpath(shownPath.c_str(), real)) return Fail(error, shownPath, errno);
    path = real;
  }
  // Only regular files are replaced: renaming over a device, FIFO or directory would
  // destroy it (think of /dev/null) instead of writing to it.
  struct stat tst{};
  if (stat(path.c_str(), &tst) == 0 && !S_ISREG(tst.st_mode)) {
    error = shownPath + ": not a regular file";
    return false;
  }
  std::string dir = ".";
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  // Must be the target's own folder, since rename cannot cross file systems.
  std::string tmpl = JoinPath(dir, ".vk-save-XXXXXX");
  std::vector<char> name(tmpl.begin(), tmpl.end());
  // mkstemp writes the chosen name back into this buffer, so it must be writable and terminated.
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return Fail(error, shownPath, errno);
  // Keep the permissions of an existing target; new files get 0644 less the umask.
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) {
    fchmod(fd, st.st_mode & 07777);
  } else {
    // The umask can be read only by setting it, hence the second call that puts it back. With 022
    // a new file gets 0644, where mkstemp alone would leave 0600.
    mode_t um = umask(0);
    umask(um);
    fchmod(fd, 0666 & ~um);
  }
  // The data must reach the disk before the rename gives it the target's name.
  if (!WriteAll(fd, bytes.data(), bytes.size()) || fsync(fd) != 0) {
    int e = errno;
    close(fd);
    unlink(name.data());
    return Fail(error, shownPath, e);
  }
  // close can still report a failed write, so the rename waits for its result.
  if (close(fd) != 0) {
    int e = errno;
    unlink(name.data());
    return Fail(error, shownPath, e);
  }
  if (rename(name.data(), path.c_str()) != 0) {
    int e = errno;
    unlink(name.data());
    return Fail(error, shownPath, e);
  }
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

bool MatchMask(const std::string& mask, const std::string& name) {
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
    if (name == "." ) continue;
    struct stat st{};
    std::string full = JoinPath(dir.empty() ? "." : dir, name);
    // stat follows links, so a link to a folder counts as a directory and a dangling link is left
    // out.
    if (stat(full.c_str(), &st) != 0) continue;
    DirEntry de;
    de.name = name;
    de.isDirectory = S_ISDIR(st.st_mode);
    de.size = st.st_size;
    if (name == ".." && dir == "/") continue;
    if (de.isDirectory ? includeDirs : MatchMask(mask, name)) out.push_back(de);
  }
  closedir(d);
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
  // readlink adds no terminator; the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, size_t(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool HasDirectoryPart(const std::string& path) { return path.find('/') != std::string::npos; }

std::string GetEnv(const std::string& name, const std::string& fallback) {
  const char* v = getenv(name.c_str());
  return v ? std::string(v) : fallback;
}

}  // namespace platform
