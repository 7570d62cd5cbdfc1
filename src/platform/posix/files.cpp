// The POSIX file system.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace qv::platform {

// Implements files, directories, locks and the temporary-file guard on POSIX descriptors and
// calls, most functions returning 0 or the errno of the call that failed. The static openers close
// the target first and store a descriptor only on success, so a failed open leaves the object
// closed. A Directory keeps one descriptor and passes it to the "at" calls, so its methods act on
// the directory that was opened even if its path is renamed later. The guard shares a path buffer
// and a flag with a signal handler, which dictates the order in which they are set.
std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  // An unknown user gives a return of 0 with `found` null, so both are tested. The strings of `pw`
  // lie in `buf`, and returning a std::string copies the folder out before `buf` goes.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "";
}

PathStyle NativePathStyle() { return PathStyle::Posix; }

namespace {

FileId idOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// A name of one component, as the methods of Directory take it.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// On failure errno stays as realpath set it, and ResolvePath reads it. Given a null buffer,
// realpath allocates the result, hence the free.
std::optional<std::string> realPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out = resolved;
  std::free(resolved);
  return out;
}

}  // namespace

std::optional<FileId> IdOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return idOf(st);
}

std::optional<std::string> ResolvePath(const std::string& path) {
  // The starting point is itself resolved, so `current` is an absolute path without links from the
  // first step on.
  std::optional<std::string> current = realPath(!path.empty() && path[0] == '/' ? "/" : ".");
  if (!current) return std::nullopt;
  std::vector<std::string> parts = PathComponents(path);
  for (size_t i = 0; i < parts.size(); i++) {
    // One component is added at a time, so ".." is applied to the resolved directory, after any
    // link before it was followed. If /a exists but /a/b does not, "/a/b/c" stops at b and gives
    // /a/b/c.
    std::string candidate = (*current == "/" ? "" : *current) + "/" + parts[i];
    if (std::optional<std::string> resolved = realPath(candidate)) {
      current = std::move(resolved);
      continue;
    }
    // Nothing by that name (a dangling link has one): the rest is kept as written.
    struct stat st;
    // errno is tested before lstat can overwrite it. Any cause but ENOENT, such as a denied
    // lookup, ends the resolution.
    if (errno != ENOENT || ::lstat(candidate.c_str(), &st) == 0) return std::nullopt;
    for (size_t j = i; j < parts.size(); j++) {
      // What ".." would lead to is unknown when the component before it does not exist.
      if (parts[j] == "..") return std::nullopt;
      *current += (*current == "/" ? "" : "/") + parts[j];
    }
    break;
  }
  return current;
}

FileKind KindOf(const std::string& path, ErrorCode* err) {
  struct stat st;
  // Missing covers each failure of stat, a denied lookup as well as an absent name; a caller that
  // must tell them apart needs `err`.
  if (::stat(path.c_str(), &st) != 0) {
    if (err) *err = errno;
    return FileKind::Missing;
  }
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
}

bool NameExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<unsigned> PermissionsOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The mask keeps the set-user-ID, set-group-ID and sticky bits besides the nine access bits.
  return static_cast<unsigned>(st.st_mode & 07777);
}

ErrorCode MakeDirectory(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

ErrorCode RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

ErrorCode RemoveEmptyDirectory(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

ErrorCode DirectoryNames(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  // Saved before closedir, which may change errno. After an error `names` may hold the entries
  // read so far.
  ErrorCode err = errno;
  ::closedir(dir);
  return err;
}

ErrorCode RenameOver(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void SyncDirectory(const std::string& dir) {
  // A failure here loses nothing that was asked for.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

ErrorCode File::Open(const std::string& path, File& out) {
  out.Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  out.handle_ = fd;
  return 0;
}

ErrorCode File::OpenWithoutWaiting(const std::string& path, File& out) {
  out.Close();
  // Reads of a regular file do not heed O_NONBLOCK; anything else is only described.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  out.handle_ = fd;
  return 0;
}

ErrorCode File::Describe(FileKind& kind, uint64_t& size) const {
  struct stat st;
  // Asks the descriptor, not a path, so a rename since the opening cannot change which file is
  // described.
  if (::fstat(static_cast<int>(handle_), &st) != 0) return errno;
  kind = S_ISREG(st.st_mode)   ? FileKind::Regular
         : S_ISDIR(st.st_mode) ? FileKind::Directory
                               : FileKind::Other;
  size = kind == FileKind::Regular ? static_cast<uint64_t>(st.st_size) : 0;
  return 0;
}

ErrorCode File::CreateNew(const std::string& path, unsigned mode, File& out) {
  out.Close();
  // O_EXCL makes the test for the name and the creation one step, and a symbolic link by that
  // name, even a dangling one, fails it too.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return errno;
  out.handle_ = fd;
  return 0;
}

std::optional<FileId> File::Id() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
  return idOf(st);
}

ErrorCode File::Read(char* buffer, size_t size, size_t& got) {
  got = 0;
  for (;;) {
    // One successful read ends the loop, so `got` may be less than `size` before the end of the
    // file; only a read interrupted by a signal is repeated.
    ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    got = static_cast<size_t>(n);
    return 0;
  }
}

ErrorCode File::WriteAll(std::string_view bytes) {
  // write may take fewer bytes than offered: if it takes 4 of 10, the next pass offers the other
  // 6. After an error a part may already be written.
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

ErrorCode File::SetPermissions(unsigned mode) {
  return ::fchmod(static_cast<int>(handle_), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

ErrorCode File::Sync() { return ::fsync(static_cast<int>(handle_)) == 0 ? 0 : errno; }

ErrorCode File::Close() {
  if (handle_ == kClosed) return 0;
  // The handle is marked closed before the result is known, so a failed close is not repeated on a
  // number that may by then belong to another file.
  int closed = ::close(static_cast<int>(std::exchange(handle_, kClosed)));
  return closed == 0 ? 0 : errno;
}

ErrorCode Directory::Open(const std::string& path, Directory& out) {
  out.Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  out.path_ = path;
  out.handles_ = {fd};
  out.beneath_ = false;
  return 0;
}

ErrorCode Directory::OpenBeneath(const std::string& root, const std::string& relative, bool create,
                                 unsigned mode, Directory& out) {
  out.Close();
  if (!relative.empty() && relative[0] == '/') return EXDEV;
  // Links in `root` itself are followed; O_NOFOLLOW applies to the components beneath it.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string path = root;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // Holds one descriptor at a time: each pass opens the next component from `fd`, closes `fd` and
  // moves on. An empty `relative`, or ".", has no components and yields the root.
  for (const std::string& part : PathComponents(relative)) {
    // As the kernel's own resolution beneath a directory answers a way out of it.
    int next = part == ".." ? (errno = EXDEV, -1) : ::openat(fd, part.c_str(), kFlags);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST means that something took the name since the failed open. The second open uses the
      // same flags, so a link or a plain file there is still refused.
      if (::mkdirat(fd, part.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST) {
        next = ::openat(fd, part.c_str(), kFlags);
      }
    }
    // Kept because close may change errno; it matters only when `next` is negative.
    int err = errno;
    ::close(fd);
    if (next < 0) return err;
    fd = next;
    path += "/" + part;
  }
  out.path_ = std::move(path);
  out.handles_ = {fd};
  out.beneath_ = true;
  return 0;
}

void Directory::Close() {
  for (std::intptr_t fd : std::exchange(handles_, {})) ::close(static_cast<int>(fd));
}

ErrorCode Directory::OpenForReading(const std::string& name, File& out) const {
  out.Close();
  if (!isPlainName(name)) return EINVAL;
  // Needs an open Directory, since back() of an empty vector is undefined. Links are followed
  // unless the directory was opened beneath a root.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (beneath_ ? O_NOFOLLOW : 0);
  int fd = ::openat(static_cast<int>(handles_.back()), name.c_str(), flags);
  if (fd < 0) return errno;
  out.handle_ = fd;
  return 0;
}

ErrorCode Directory::CreateNew(const std::string& name, unsigned mode, File& out) const {
  out.Close();
  if (!isPlainName(name)) return EINVAL;
  int fd = ::openat(static_cast<int>(handles_.back()), name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return errno;
  out.handle_ = fd;
  return 0;
}

ErrorCode Directory::Rename(const std::string& from, const std::string& to, bool replace) const {
  if (!isPlainName(from) || !isPlainName(to)) return EINVAL;
  int fd = static_cast<int>(handles_.back());
  if (replace) return ::renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // A taken name returns EEXIST here. Only a kernel without the call (ENOSYS) or a refused flag
  // (EINVAL) goes on to the substitute.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that rename: a new name for the file, which fails when the name is
  // taken, then the old name removed.
  if (::linkat(fd, from.c_str(), fd, to.c_str(), 0) != 0) return errno;
  ::unlinkat(fd, from.c_str(), 0);
  return 0;
}

ErrorCode Directory::Remove(const std::string& name) const {
  if (!isPlainName(name)) return EINVAL;
  return ::unlinkat(static_cast<int>(handles_.back()), name.c_str(), 0) == 0 ? 0 : errno;
}

bool Directory::Has(const std::string& name) const {
  struct stat st;
  return isPlainName(name) &&
         ::fstatat(static_cast<int>(handles_.back()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<unsigned> Directory::PermissionsOf(const std::string& name) const {
  struct stat st;
  // Beneath a root a link is examined itself, is not a regular file and so gives nullopt.
  if (!isPlainName(name) ||
      ::fstatat(static_cast<int>(handles_.back()), name.c_str(), &st,
                beneath_ ? AT_SYMLINK_NOFOLLOW : 0) != 0 ||
      !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return static_cast<unsigned>(st.st_mode & 07777);
}

std::string Directory::PathOf(const std::string& name) const { return path_ + "/" + name; }

ErrorCode DirectoryLock::Take(const std::string& path, DirectoryLock& out) {
  out.Release();
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // flock blocks until the lock is free; a signal that interrupts the wait starts it again.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return err;
  }
  out.handle_ = fd;
  return 0;
}

void DirectoryLock::Release() {
  // Closing the descriptor releases the lock.
  if (handle_ != kNone) ::close(static_cast<int>(std::exchange(handle_, kNone)));
}

namespace {

// An interrupt (Ctrl-C, SIGTERM, a closed terminal) ends the process without running the
// destructors that remove a temporary file. While one is guarded these signals remove it first
// and then take their default action, so that the exit status still shows the signal. A signal
// that the process inherited as ignored stays ignored.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A fixed buffer, because a signal handler must not depend on a std::string that may be in the
// middle of a change.
char g_tempPath[4096];
volatile std::sig_atomic_t g_tempSet = 0;

// The signal is blocked while its handler runs, so the raised one arrives on return and meets the
// default action. unlink, signal and raise may all be called from a handler.
extern "C" void removeTempAndRaise(int sig) {
  if (g_tempSet) ::unlink(g_tempPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void GuardTemporaryFile(const std::string& path) {
  // With ">=" the longest path kept is 4095 bytes, which leaves room for the final zero.
  if (path.size() >= sizeof g_tempPath) return;  // left to the caller's clean-up alone
  std::memcpy(g_tempPath, path.c_str(), path.size() + 1);
  // Set after the path is complete and before the handlers are installed, so that a handler finds
  // a whole path.
  g_tempSet = 1;
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    // Passes over signals that are ignored or have another handler, and those still guarded from
    // an earlier call, whose handler reads the new path.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = removeTempAndRaise;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

void UnguardTemporaryFile() {
  // Cleared first: a signal arriving before the handlers are gone still ends the process but
  // removes nothing.
  g_tempSet = 0;
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    // Only this file's own handler is taken back, so signals that GuardTemporaryFile passed over
    // keep their setting.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == removeTempAndRaise) {
      ::signal(sig, SIG_DFL);
    }
  }
}

}  // namespace qv::platform
