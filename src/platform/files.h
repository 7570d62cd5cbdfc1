// The file system as the operating system offers it: paths are UTF-8 text on every system (wide
// file names on Windows), errors are the system's own codes and words. Atomic replacement, the
// directory tree and whole-file reading are built on these primitives in util/file_io.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "util/result.h"

namespace qv::platform {

// The user's home directory: $HOME or the password database on POSIX, %USERPROFILE% or the
// profile folder on Windows; "" when there is none (not an error).
std::string HomeDir();

// How paths are written: POSIX (only "/" separates) or Windows (a volume name such as C: or
// \\server\share may lead; "\" and "/" both separate, and "\" is written).
enum class PathStyle { Posix, Windows };
PathStyle NativePathStyle();

enum class FileKind { Missing, Directory, Regular, Other };
// What `path` names, links followed. `err` receives the cause when the answer is Missing.
FileKind KindOf(const std::string& path, ErrorCode* err = nullptr);
// Whether anything, a dangling link included, has this name.
bool NameExists(const std::string& path);
// The permission bits of the regular file `path` (POSIX); nullopt elsewhere and on Windows,
// where a new file takes its access rules from its directory.
std::optional<unsigned> PermissionsOf(const std::string& path);

// Creates one directory. Modes without group and other bits mean owner-only on Windows too.
ErrorCode MakeDirectory(const std::string& path, unsigned mode);
ErrorCode RemoveFile(const std::string& path);
// Renames `from` to `to`, replacing an existing file in one step: a reader sees the old file or
// the new one, never neither, and the rename is on disk once the directory is synced.
ErrorCode RenameOver(const std::string& from, const std::string& to);
// Makes renames in `dir` durable (fsync on POSIX; Windows writes renames through already).
void SyncDirectory(const std::string& dir);

// An open file; closed when destroyed.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens an existing file for reading.
  static ErrorCode Open(const std::string& path, File& out);
  // Creates a new file for reading and writing; fails when the name exists. `mode` is narrowed
  // by the file-creation mask; without group and other bits the file is owner-only on Windows.
  static ErrorCode CreateNew(const std::string& path, unsigned mode, File& out);

  // Opens an existing file for reading as Open does, but never waits: a FIFO without a writer
  // opens at once (Open would wait for one). For a file that Describe judges before it is read.
  static ErrorCode OpenWithoutWaiting(const std::string& path, File& out);

  bool is_open() const { return handle_ != kClosed; }
  // What the open file is (Regular, Directory or Other: a FIFO, a device, ...) and, when it is
  // a regular file, its size in bytes (else 0): of the file itself, whatever a name leads to now.
  ErrorCode Describe(FileKind& kind, uint64_t& size) const;
  // Reads up to `size` bytes; `got` is 0 at the end of the file.
  ErrorCode Read(char* buffer, size_t size, size_t& got);
  ErrorCode WriteAll(std::string_view bytes);
  // Sets the permission bits exactly, whatever the file-creation mask (POSIX only).
  ErrorCode SetPermissions(unsigned mode);
  // Puts the written bytes on disk.
  ErrorCode Sync();
  ErrorCode Close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a descriptor, or a HANDLE
};

// An exclusive lock on changes within a directory, held until the object is destroyed or the
// process ends; another process asking for the same directory's lock waits. Neither side leaves
// a file behind. POSIX: flock() on the directory itself. Windows cannot lock a directory handle
// (byte-range locks are for files), so the lock is a mutex of the logon session named after the
// directory's identity (its volume's serial number and its file index, which every path to the
// directory shares); only processes of that session exclude each other. It is released by the
// thread that took it.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  // Waits for and takes the lock of the existing directory `path`.
  static ErrorCode Take(const std::string& path, DirectoryLock& out);
  bool is_held() const { return handle_ != kNone; }
  void Release();

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // a descriptor, or a mutex HANDLE
};

// While a temporary file is guarded, an interrupt (Ctrl-C, a termination request, a closed
// terminal or console) removes it before the process ends as it would have without the guard.
// One file at a time; a path too long to keep is left to the caller's own clean-up.
void GuardTemporaryFile(const std::string& path);
void UnguardTemporaryFile();

}  // namespace qv::platform
