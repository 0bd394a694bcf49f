// Files and directories. Every failing call returns false and fills `error` with a
// text of the form "<path>: <reason>" (the reason from the OS), ready to show.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Reads a whole file into bytes. Only a regular file is read (a FIFO, device or
// directory is refused at once, without waiting for a writer), and only one of at most
// `maxBytes` bytes: a longer one is refused with its size in the message.
constexpr int64_t kDefaultReadLimit = int64_t(64) << 20;
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error,
                   int64_t maxBytes = kDefaultReadLimit);
// Reads the first `maxBytes` bytes of a regular file (all of a shorter one); the rest
// is not read.
bool ReadFileStart(const std::string& path, int64_t maxBytes, std::string& bytes,
                   std::string& error);

// The one routine that writes a file of the kit (docs/design.md, "Saving files"): the
// target is never left half-written, keeps its owner, group, mode and hard links, a
// link the user owns is followed and one owned by someone else is not resolved here,
// a file the user may not write is refused ("Permission denied"), file and folder are
// flushed to disk. On failure the old content stays and no
// temporary file is left; `error` names the path and the reason.
//
// kFlushed (every file a user wrote or changed): file and folder are on the disk when
// SaveFile returns. kUnflushed, for a file rebuilt from its source in milliseconds
// (velkoc's image): written and put in place the same way, so no reader and no killed
// process ever meets a cut file, but the two waits for the disk are left out; after a
// power failure the old or the new file may be there (or, for a new file, an empty
// one), never part of the new file under the name. A file written in place is flushed
// either way.
enum class SaveSync { kFlushed, kUnflushed };
bool SaveFile(const std::string& path, const std::string& bytes, std::string& error,
              SaveSync sync = SaveSync::kFlushed);
// Checks, before a long job, that SaveFile can write `path`: not a directory or other
// non-regular file, an existing file writable, a new one creatable in its folder.
bool CheckSaveTarget(const std::string& path, std::string& error);
// A part file that grows while data comes in: created new with O_EXCL|O_NOFOLLOW (a
// stale file or link of that name is removed first, never what a link points to).
// Returns the descriptor, or -1 with `error`.
int CreatePartFile(const std::string& path, std::string& error);
// Appends to a part file at once (no buffering, so the file holds what came so far).
bool AppendPartFile(int fd, const std::string& path, const void* data, size_t size,
                    std::string& error);
// Flushes a part file to disk and closes it (fd becomes -1), so what came so far
// survives a crash of the machine too.
bool ClosePartFile(int& fd, const std::string& path, std::string& error);
// Test hook standing in for a full disk: the writes of SaveFile and AppendPartFile fail
// with `err` once `bytesAllowed` more bytes went out (bytesAllowed < 0: off).
void SetWriteFaultForTest(int64_t bytesAllowed, int err);

// A file read as it comes, a piece at a time, in constant memory: a regular file, a
// pipe or FIFO (reads wait for its writer), a character device such as /dev/zero. A
// directory is refused at the open.
struct ReadStream {
  int fd = -1;
  std::string path;
};
bool OpenReadStream(ReadStream& s, const std::string& path, std::string& error);
// Reads up to `max` bytes into buf: their count, 0 at the end, -1 on an error (error
// set), kReadInterrupted when a signal ended the wait (the caller decides whether to go
// on).
constexpr int64_t kReadInterrupted = -2;
int64_t ReadStreamSome(ReadStream& s, char* buf, size_t max, std::string& error);
bool CloseReadStream(ReadStream& s, std::string& error);

bool FileExists(const std::string& path);           // a regular file (or link to one)
bool IsDirectory(const std::string& path);
bool FileSize(const std::string& path, int64_t& size, std::string& error);
bool RemoveFile(const std::string& path, std::string& error);
// Gives `from` the name `to`, replacing a file of that name (one step, on one file system).
bool RenameFile(const std::string& from, const std::string& to, std::string& error);

struct DirEntry {
  std::string name;      // full name as stored on disk
  bool isDirectory = false;
  int64_t size = 0;
};
// Lists a directory ("." and ".." included for directories other than "/"), entries
// whose name matches the DOS-style mask (case-insensitive, * and ?, "*.*" = all).
// Directories are listed whatever the mask when includeDirs is set.
bool ListDirectory(const std::string& dir, const std::string& mask, bool includeDirs,
                   std::vector<DirEntry>& out, std::string& error);
// DOS-style mask match: case-insensitive, '*' any run, '?' one character; "*.*" also
// matches names without a dot.
bool MatchMask(const std::string& mask, const std::string& name);

std::string GetCurrentDir();
bool SetCurrentDir(const std::string& dir, std::string& error);

// Directory holding the running program (for help files installed beside it).
std::string ProgramDir();
// Joins a directory and a name with one '/'.
std::string JoinPath(const std::string& dir, const std::string& name);
// True when the path names a directory part ("a/b", "/x"); false for a bare name.
bool HasDirectoryPart(const std::string& path);

// Value of an environment variable, or `fallback` when unset.
std::string GetEnv(const std::string& name, const std::string& fallback = "");

}  // namespace platform
