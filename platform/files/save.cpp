// The one way the kit writes a file. docs/design.md ("Saving files") gives the rules;
// in short:
// - a new file, or an existing one that can be replaced without losing anything, is
//   written as an unnamed temporary file in the same folder, flushed to disk and then
//   put in place with one rename; the folder is flushed after it (a file rebuilt from
//   its source, SaveSync::kUnflushed, is put in place the same way without the flushes);
// - an existing file whose owner, group or mode the new copy could not keep, or which
//   has more than one name (hard links), or which lies in a folder we may not write, is
//   overwritten in place: the space is reserved first, the old content is kept in a
//   backup copy beside it while the new one is written, and put back on a failure;
// - an existing file the user may not write is refused, never replaced;
// - a symbolic link owned by the user is followed as editors do; a link owned by
//   someone else is never resolved here: the kernel opens it for an in-place write, and
//   in a sticky shared folder such a link is refused outright.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fdio.h"
#include "platform/files/files.h"

namespace platform {
namespace {

struct WriteFault {
  int64_t bytesAllowed = -1;  // < 0: no fault
  int err = ENOSPC;
};
WriteFault g_fault;

bool Fail(std::string& error, const std::string& path, int err) {
  error = path + ": " + strerror(err);
  return false;
}

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write(2) of all bytes at `offset` (or at the file position when offset < 0), with the
// test fault applied. False with errno set.
bool WriteAllAt(int fd, const char* p, size_t n, off_t offset) {
  return WriteAll(fd, p, n, WriteWait{}, [&](const char* piece, size_t size) -> ssize_t {
    size_t chunk = size;
    if (g_fault.bytesAllowed >= 0) {
      if (g_fault.bytesAllowed == 0) {
        errno = g_fault.err;
        return -1;
      }
      if (int64_t(chunk) > g_fault.bytesAllowed) chunk = size_t(g_fault.bytesAllowed);
    }
    ssize_t w = offset < 0 ? write(fd, piece, chunk) : pwrite(fd, piece, chunk, offset);
    if (w > 0) {
      if (g_fault.bytesAllowed >= 0) g_fault.bytesAllowed -= w;
      if (offset >= 0) offset += w;
    }
    return w;
  });
}

void SyncFolder(const std::string& dir) {
  int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  fsync(d);
  close(d);
}

// A temporary file in `dir` that disappears unless it is put in place. O_TMPFILE keeps
// it nameless until the last moment, so a killed process leaves nothing behind; where
// the file system lacks it a hidden unique name is used.
struct TempFile {
  int fd = -1;
  std::string dir;
  std::string name;  // the name it has on disk, "" while it has none
  ~TempFile() {
    if (fd >= 0) close(fd);
    if (!name.empty()) unlink(name.c_str());
  }
};

bool MakeTemp(const std::string& dir, mode_t mode, TempFile& t) {
  t.dir = dir;
#ifdef O_TMPFILE
  t.fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (t.fd >= 0) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
#endif
  std::string tmpl = JoinPath(dir, ".vk-save-XXXXXX");
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  t.fd = mkostemp(buf.data(), O_CLOEXEC);
  if (t.fd < 0) return false;
  t.name = buf.data();
  mode_t um = umask(0);
  umask(um);
  fchmod(t.fd, mode & ~um);
  return true;
}

// Gives the temporary file the name `target`, replacing what is there. False with errno.
// `replacing`: the target was there when the save began (no link straight to its name).
bool PutInPlace(TempFile& t, const std::string& target, bool replacing) {
  if (t.name.empty()) {
    std::string proc = "/proc/self/fd/" + std::to_string(t.fd);
    // A new file gets its name in one step, so no moment exists where a kill would
    // leave a temporary name behind.
    if (!replacing) {
      if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
      if (errno != EEXIST) return false;
    }
    // Link the nameless file under a unique name, then rename it over the target.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = JoinPath(t.dir, ".vk-save-" + std::to_string(getpid()) + "-" +
                                             std::to_string(attempt));
      if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        t.name = name;
        break;
      }
      if (errno != EEXIST) return false;
    }
    if (t.name.empty()) return false;
  }
  if (rename(t.name.c_str(), target.c_str()) != 0) return false;
  t.name.clear();
  return true;
}

enum class Kind { kNew, kExisting, kForeignLink };

// Finds what a save of `path` writes to. Links the user owns are followed (up to 40 of
// them); a link owned by someone else stops the walk.
bool ResolveTarget(const std::string& path, std::string& target, Kind& kind, struct stat& st,
                   std::string& error) {
  std::string cur = path;
  for (int hops = 0; hops <= 40; ++hops) {
    if (lstat(cur.c_str(), &st) != 0) {
      if (errno != ENOENT) return Fail(error, path, errno);
      target = cur;
      kind = Kind::kNew;
      return true;
    }
    if (S_ISREG(st.st_mode)) {
      target = cur;
      kind = Kind::kExisting;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      error = path + (S_ISDIR(st.st_mode) ? ": is a directory" : ": not a regular file");
      return false;
    }
    if (st.st_uid != geteuid()) {
      // The kernel's own rule for shared sticky folders: a link there is followed only
      // when its owner is the follower or the folder's owner.
      struct stat dst{};
      std::string dir = DirOf(cur);
      if (stat(dir.c_str(), &dst) == 0 && (dst.st_mode & S_ISVTX) && (dst.st_mode & S_IWOTH) &&
          st.st_uid != dst.st_uid) {
        error = path + ": a link another user put in a shared folder; not followed";
        return false;
      }
      target = cur;
      kind = Kind::kForeignLink;
      return true;
    }
    char buf[PATH_MAX];
    ssize_t n = readlink(cur.c_str(), buf, sizeof buf - 1);
    if (n < 0) return Fail(error, path, errno);
    std::string next(buf, size_t(n));
    cur = next[0] == '/' ? next : JoinPath(DirOf(cur), next);
  }
  return Fail(error, path, ELOOP);
}

// Reads what an open file holds now (for the backup of an in-place write).
bool ReadAllFd(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  off_t off = 0;
  for (;;) {
    ssize_t r = pread(fd, buf, sizeof buf, off);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    out.append(buf, size_t(r));
    off += r;
  }
}

// Writes `bytes` over the open file `fd` (the file `shown` names). The old content is
// read first; when the folder allows, it is also kept on disk in a backup copy until
// the new content is flushed. A failed write puts the old content back.
bool WriteInPlace(int fd, const std::string& shown, const std::string& onDiskName,
                  const std::string& bytes, std::string& error) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return Fail(error, shown, errno);
  std::string old;
  bool haveOld = ReadAllFd(fd, old);
  // Reserve the space first: on a full disk nothing has been changed yet.
  if (off_t(bytes.size()) > st.st_size) {
    int e = posix_fallocate(fd, 0, off_t(bytes.size()));
    if (e != 0 && e != EOPNOTSUPP && e != EINVAL) {
      if (ftruncate(fd, st.st_size) != 0) {
        // The size could not be set back; the content before it is unchanged.
      }
      return Fail(error, shown, e);
    }
  }
  // The backup copy beside the file (0600; removed again once the new content is safe).
  std::string backup;
  if (haveOld) {
    // Appended step by step: g++ 12 at -O3 warns wrongly (-Wrestrict) about "." + name.
    std::string name = ".";
    name.append(BaseOf(onDiskName)).append(".vk-backup-XXXXXX");
    std::string tmpl = JoinPath(DirOf(onDiskName), name);
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int b = mkostemp(buf.data(), O_CLOEXEC);
    if (b >= 0) {
      bool ok = WriteAllAt(b, old.data(), old.size(), -1) && fsync(b) == 0;
      close(b);
      if (ok) {
        backup = buf.data();
      } else {
        unlink(buf.data());
      }
    }
  }
  if (WriteAllAt(fd, bytes.data(), bytes.size(), 0) && ftruncate(fd, off_t(bytes.size())) == 0 &&
      fsync(fd) == 0) {
    if (!backup.empty()) unlink(backup.c_str());
    return true;
  }
  int e = errno;
  Fail(error, shown, e);
  int64_t saved = g_fault.bytesAllowed;
  g_fault.bytesAllowed = -1;  // the fault stands for the new data, not for the repair
  bool restored = haveOld && WriteAllAt(fd, old.data(), old.size(), 0) &&
                  ftruncate(fd, off_t(old.size())) == 0 && fsync(fd) == 0;
  g_fault.bytesAllowed = saved;
  if (restored) {
    if (!backup.empty()) unlink(backup.c_str());
    error += " (the old content is kept)";
  } else if (!backup.empty()) {
    error += " (the old content is in " + backup + ")";
  }
  return false;
}

// True when the temporary file carries the owner, group and mode of `st`.
bool CarriesAttributes(int fd, const struct stat& st) {
  if (geteuid() == 0) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) return false;
  } else if (fchown(fd, uid_t(-1), st.st_gid) != 0) {
    return false;
  }
  if (fchmod(fd, st.st_mode & 07777) != 0) return false;
  struct stat now{};
  return fstat(fd, &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid &&
         (now.st_mode & 07777) == (st.st_mode & 07777);
}

bool WriteNewCopy(TempFile& t, const std::string& shown, const std::string& target,
                  bool replacing, const std::string& bytes, SaveSync sync, std::string& error) {
  const bool flush = sync == SaveSync::kFlushed;
  if (!WriteAllAt(t.fd, bytes.data(), bytes.size(), -1) || (flush && fsync(t.fd) != 0))
    return Fail(error, shown, errno);
  if (!PutInPlace(t, target, replacing)) return Fail(error, shown, errno);
  if (flush) SyncFolder(t.dir);
  return true;
}

}  // namespace

bool SaveFile(const std::string& path, const std::string& bytes, std::string& error,
              SaveSync sync) {
  std::string target;
  Kind kind = Kind::kNew;
  struct stat st{};
  if (path.empty()) return Fail(error, path, ENOENT);
  if (!ResolveTarget(path, target, kind, st, error)) return false;
  std::string dir = DirOf(target);
  // A write-protected file stays as it is, as it would with a plain open for writing:
  // a copy renamed over it would get round the protection whenever the folder is
  // writable. (A link of another user is judged by the kernel at the open below.)
  if (kind == Kind::kExisting && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return Fail(error, path, errno);

  if (kind == Kind::kNew) {
    TempFile t;
    if (!MakeTemp(dir, 0666, t)) return Fail(error, path, errno);
    return WriteNewCopy(t, path, target, false, bytes, sync, error);
  }

  if (kind == Kind::kExisting && st.st_nlink == 1) {
    TempFile t;
    if (MakeTemp(dir, 0600, t) && CarriesAttributes(t.fd, st))
      return WriteNewCopy(t, path, target, true, bytes, sync, error);
    // Fall through: the folder is not writable or the copy would lose an attribute.
  }

  // In place. A link owned by another user is opened by the kernel (whose link rules
  // then apply); anything else must still be the very file looked at above.
  int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (kind == Kind::kExisting) flags |= O_NOFOLLOW;
  int fd = open(target.c_str(), flags);
  if (fd < 0 && errno == EACCES) fd = open(target.c_str(), (flags & ~O_RDWR) | O_WRONLY);
  if (fd < 0) return Fail(error, path, errno);
  struct stat fst{};
  bool same = fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode) &&
              (kind == Kind::kForeignLink || (fst.st_dev == st.st_dev && fst.st_ino == st.st_ino));
  if (!same) {
    close(fd);
    error = path + ": not a regular file";
    return false;
  }
  bool ok = WriteInPlace(fd, path, target, bytes, error);
  if (close(fd) != 0 && ok) ok = Fail(error, path, errno);
  return ok;
}

bool CheckSaveTarget(const std::string& path, std::string& error) {
  std::string target;
  Kind kind = Kind::kNew;
  struct stat st{};
  if (path.empty()) return Fail(error, path, ENOENT);
  if (!ResolveTarget(path, target, kind, st, error)) return false;
  if (kind == Kind::kNew) {
    std::string dir = DirOf(target);
    if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      return Fail(error, path, errno);
    return true;
  }
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Fail(error, path, errno);
  return true;
}

int CreatePartFile(const std::string& path, std::string& error) {
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = path + ": is a directory";
      return -1;
    }
    // A stale part file, or a link someone left: the name goes, never what it points to.
    if (unlink(path.c_str()) != 0) {
      Fail(error, path, errno);
      return -1;
    }
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) Fail(error, path, errno);
  return fd;
}

bool AppendPartFile(int fd, const std::string& path, const void* data, size_t size,
                    std::string& error) {
  if (!WriteAllAt(fd, static_cast<const char*>(data), size, -1)) return Fail(error, path, errno);
  return true;
}

bool ClosePartFile(int& fd, const std::string& path, std::string& error) {
  if (fd < 0) return true;
  bool ok = fsync(fd) == 0 || Fail(error, path, errno);
  if (close(fd) != 0 && ok) ok = Fail(error, path, errno);
  fd = -1;
  return ok;
}

void SetWriteFaultForTest(int64_t bytesAllowed, int err) {
  g_fault.bytesAllowed = bytesAllowed;
  g_fault.err = err;
}

}  // namespace platform
