// File-system helpers whose errors read like the platform's own: "open /path: permission denied".
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "util/result.h"

namespace qv::fileio {

// "op path: <lower-case strerror(err)>".
Error PathError(const std::string& op, const std::string& path, int err);

// The user's home directory: $HOME, else the password database, else "" (not an error).
std::string HomeDir();

// Lexical path cleaning: collapses "//", "." and "dir/.."; an empty result becomes ".".
std::string CleanPath(std::string_view path);
// Joins the non-empty parts with "/" and cleans the result; all parts empty gives "".
std::string JoinPath(std::initializer_list<std::string_view> parts);
// Everything before the last element of a cleaned path ("." when there is none).
std::string DirName(std::string_view path);

// Creates `path` and any missing parents with `mode`; an existing directory is left as it is.
Status MakeDirs(const std::string& path, mode_t mode);

// On failure `errnum`, when given, receives the errno value (ENOENT for a missing file).
Result<std::string> ReadFile(const std::string& path, int* errnum = nullptr);

// Replaces `path` with `data` without ever leaving a partial file behind: the bytes go to a new
// owner-only (0600) file in the same directory, which is synced and then renamed over `path`.
// The result is 0600 whatever the mode of the file it replaces.
Status WriteFileAtomic(const std::string& path, std::string_view data);

// On failure `errnum`, when given, receives the errno value (ENOENT for a missing file).
Status RemoveFile(const std::string& path, int* errnum = nullptr);

// An exclusive lock on changes within a directory, held by this process until the object is
// destroyed; another process asking for it waits. On Linux it is flock() on the directory
// itself, so that no lock file is left behind.
class DirectoryLock {
 public:
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  DirectoryLock(const DirectoryLock&) = delete;
  ~DirectoryLock();

 private:
  friend Result<DirectoryLock> LockDirectory(const std::string& path);
  explicit DirectoryLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Waits for and takes the lock of the existing directory `path`. Errors read "lock PATH: cause".
Result<DirectoryLock> LockDirectory(const std::string& path);

}  // namespace qv::fileio
