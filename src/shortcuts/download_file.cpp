#include "shortcuts/download_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <utility>

#include "util/file_io.h"

namespace qv::download {

namespace {

// An interrupt (Ctrl-C, SIGTERM, a closed terminal) ends the process without running the
// destructor that removes the temporary file. While one exists these signals remove it first
// and then take their default action, so that the exit status still shows the signal. A signal
// that the process inherited as ignored stays ignored. One download runs at a time.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
char g_tempPath[4096];
volatile std::sig_atomic_t g_tempSet = 0;

extern "C" void removeTempAndRaise(int sig) {
  if (g_tempSet) ::unlink(g_tempPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void guardTemp(const std::string& temp) {
  if (temp.size() >= sizeof g_tempPath) return;  // left to the destructor alone
  std::memcpy(g_tempPath, temp.c_str(), temp.size() + 1);
  g_tempSet = 1;
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = removeTempAndRaise;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

void unguardTemp() {
  g_tempSet = 0;
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == removeTempAndRaise) {
      ::signal(sig, SIG_DFL);
    }
  }
}

}  // namespace

Result<PendingFile> PendingFile::Create(const std::string& path) {
  std::string dir = fileio::DirName(path);
  mode_t mode = 0666;  // narrowed by the file-creation mask
  struct stat st;
  bool keepMode = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);

  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A name of its own length, whatever the asset's: a temporary name built from a long asset
    // name would pass the system's limit for a name, which the asset name itself does not.
    char name[32];
    std::snprintf(name, sizeof name, ".quorvik-%012llx.part",
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFULL));
    std::string temp = fileio::JoinPath({dir, name});
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fileio::PathError("open", path, errno);
    if (keepMode) ::fchmod(fd, st.st_mode & 07777);
    guardTemp(temp);
    return PendingFile(path, std::move(temp), fd);
  }
  return fileio::PathError("open", path, EEXIST);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      pending_(std::move(other.pending_)) {
  other.temp_.clear();
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    unguardTemp();
  }
  temp_.clear();
}

constexpr size_t kWriteSize = 256 * 1024;

Status PendingFile::Write(std::string_view bytes) {
  if (pending_.capacity() < kWriteSize) pending_.reserve(kWriteSize);
  pending_.append(bytes);
  size_ += bytes.size();
  return pending_.size() >= kWriteSize ? flush() : Status{};
}

Status PendingFile::flush() {
  std::string_view rest = pending_;
  while (!rest.empty()) {
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fileio::PathError("write", path_, errno);
    rest.remove_prefix(static_cast<size_t>(n));
  }
  pending_.clear();
  return {};
}

Status PendingFile::Commit() {
  if (auto err = flush()) return err;
  // Before a file is replaced its new content must be on disk, or a crash right after the
  // rename could leave neither the old nor the new content. A new name risks nothing, and
  // skipping the sync there saves most of the time of a large download.
  struct stat existing {};
  if (::lstat(path_.c_str(), &existing) == 0 && ::fsync(fd_) != 0) {
    return fileio::PathError("write", path_, errno);
  }
  int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return fileio::PathError("write", path_, errno);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    return fileio::PathError("rename", path_, errno);
  }
  temp_.clear();  // now the file itself
  unguardTemp();
  return {};
}

Progress::Progress(std::FILE* out)
    : out_(out),
      enabled_(out != nullptr && ::isatty(::fileno(out))),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  if (drawn_) {
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
  }
}

void Progress::Update(uint64_t bytes) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  draw(bytes);
}

void Progress::draw(uint64_t bytes) {
  double seconds = std::chrono::duration<double>(last_ - start_).count();
  std::string line = "\r" + HumanBytes(static_cast<double>(bytes));
  if (total_ && *total_ > 0) {
    int percent =
        static_cast<int>(static_cast<double>(bytes) * 100.0 / static_cast<double>(*total_));
    line +=
        " / " + HumanBytes(static_cast<double>(*total_)) + " (" + std::to_string(percent) + "%)";
  }
  if (seconds > 0) line += "  " + HumanBytes(static_cast<double>(bytes) / seconds) + "/s";
  line += "\033[K";
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  drawn_ = true;
}

std::string HumanBytes(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return buf;
}

}  // namespace qv::download
