// The file system as the operating system offers it: paths are UTF-8 text on every system (wide
// file names on Windows), errors are the system's own codes and words. Atomic replacement, the
// directory tree and whole-file reading are built on these primitives in util/file_io.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "status/status.h"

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

// What identifies a file whatever path leads to it (a link, another spelling, a hard link):
// device and inode on POSIX, volume serial number and file index on Windows.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};
// The identity of the file `path` names, links followed; nullopt when there is none.
std::optional<FileId> IdOf(const std::string& path);

// The components of `path` split at this system's separators, without empty ones and ".":
// "a//./b/../c" gives a, b, .., c.
std::vector<std::string> PathComponents(std::string_view path);
// `path` made absolute (from the working directory) with every symbolic link (on Windows, every
// reparse point) among its existing components resolved; the components from the first one that
// does not exist on are kept as written. nullopt when it cannot be resolved: a component that
// cannot be looked up, a dangling link, a ".." after a component that does not exist.
std::optional<std::string> ResolvePath(const std::string& path);
// The relative path `relative` resolved from the directory `root` as ResolvePath does, written
// relative to `root` again ("." for `root` itself); nullopt when it is absolute, cannot be
// resolved, or leads outside `root`.
std::optional<std::string> ResolveBeneath(const std::string& root, const std::string& relative);

// Creates one directory. Modes without group and other bits mean owner-only on Windows too.
ErrorCode MakeDirectory(const std::string& path, unsigned mode);
ErrorCode RemoveFile(const std::string& path);
// Removes the directory `path`, which must be empty.
ErrorCode RemoveEmptyDirectory(const std::string& path);
// The names of the entries of the directory `path` ("." and ".." left out), in no set order.
ErrorCode DirectoryNames(const std::string& path, std::vector<std::string>& names);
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
  std::optional<FileId> Id() const;
  // Reads up to `size` bytes; `got` is 0 at the end of the file.
  ErrorCode Read(char* buffer, size_t size, size_t& got);
  ErrorCode WriteAll(std::string_view bytes);
  // Sets the permission bits exactly, whatever the file-creation mask (POSIX only).
  ErrorCode SetPermissions(unsigned mode);
  // Puts the written bytes on disk.
  ErrorCode Sync();
  ErrorCode Close();

 private:
  friend class Directory;
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a descriptor, or a HANDLE
};

// An open directory in which files are made, read, renamed and removed by their names (one
// component each: a name with a separator, "." or ".." is refused).
//
// One opened by OpenBeneath lies inside its root whatever symbolic links (reparse points) the
// tree holds or gains: each component is opened from the one before without following a link,
// and its names are never followed as links either. POSIX: a descriptor per component, openat
// with O_NOFOLLOW. Windows: each component opened without following a reparse point, refused
// when it is one or when the system's own name for it is not the name asked for (a link the
// system follows silently), and held open without delete sharing until the object is destroyed,
// so that no component can be renamed or replaced by a link meanwhile.
class Directory {
 public:
  Directory() = default;
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  // The existing directory `path`, links followed.
  static ErrorCode Open(const std::string& path, Directory& out);
  // The directory `relative` (relative, without "..") beneath the existing directory `root`,
  // as described above; with `create`, components that do not exist are made with `mode`.
  static ErrorCode OpenBeneath(const std::string& root, const std::string& relative, bool create,
                               unsigned mode, Directory& out);

  // Opens the existing file `name` for reading (never through a link beneath a root); reading a
  // FIFO does not wait for a writer.
  ErrorCode OpenForReading(const std::string& name, File& out) const;
  // Creates the new file `name` as File::CreateNew does.
  ErrorCode CreateNew(const std::string& name, unsigned mode, File& out) const;
  // Renames `from` to `to` in one step; an existing `to` is replaced when `replace` is set, and
  // the rename fails (already exists) otherwise.
  ErrorCode Rename(const std::string& from, const std::string& to, bool replace) const;
  ErrorCode Remove(const std::string& name) const;
  // Whether anything, a link included, has the name `name`.
  bool Has(const std::string& name) const;
  // As platform::PermissionsOf for `name` (a link is not followed beneath a root).
  std::optional<unsigned> PermissionsOf(const std::string& name) const;
  // The path of `name` in this directory, for the system (the interrupt guard), not for messages.
  std::string PathOf(const std::string& name) const;
  void Close();

 private:
  std::string path_;  // what PathOf starts with
  // The directory's descriptor or handle last; on Windows, beneath a root, those of the root
  // and of each component before it too, held so that none can be moved.
  std::vector<std::intptr_t> handles_;
  bool beneath_ = false;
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
