// Files and directories. Every failing call returns false and fills `error` with a
// text of the form "<path>: <reason>" (the reason from the OS), ready to show.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Reads a whole file into bytes.
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error);

// Writes bytes so that the target is never left half-written: a temporary file in the
// same directory is written, flushed to disk and renamed over the target. On failure
// the old file (if any) is untouched and the temporary file removed.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string& error);

bool FileExists(const std::string& path);           // a regular file (or link to one)
bool IsDirectory(const std::string& path);
bool FileSize(const std::string& path, int64_t& size, std::string& error);
bool RemoveFile(const std::string& path, std::string& error);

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
