#include "shortcuts/release/download_file.h"

#include <random>
#include <utility>

#include "platform/files.h"
#include "platform/terminal.h"
#include "util/file_io.h"

namespace qv::shortcuts::download {

Result<PendingFile> PendingFile::Create(const platform::Directory& dir, const std::string& name,
                                        const std::string& path, bool replace) {
  unsigned mode = 0666;  // narrowed by the file-creation mask
  std::optional<unsigned> keptMode = dir.PermissionsOf(name);

  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A name of its own length, whatever the asset's: a temporary name built from a long asset
    // name would pass the system's limit for a name, which the asset name itself does not.
    char temp[32];
    std::snprintf(temp, sizeof temp, ".quorvik-%012llx.part",
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFULL));
    platform::File file;
    platform::ErrorCode err = dir.CreateNew(temp, mode, file);
    if (platform::IsAlreadyExists(err)) continue;
    if (err) return util::fileio::PathError("open", path, err);
    if (keptMode) file.SetPermissions(*keptMode);
    platform::GuardTemporaryFile(dir.PathOf(temp));
    return PendingFile(dir, name, path, temp, std::move(file), replace);
  }
  return util::fileio::PathError("open", path, platform::AlreadyExistsError());
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : dir_(other.dir_),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      file_(std::move(other.file_)),
      replace_(other.replace_),
      size_(other.size_),
      pending_(std::move(other.pending_)) {
  other.temp_.clear();
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  file_.Close();
  if (!temp_.empty()) {
    dir_->Remove(temp_);
    platform::UnguardTemporaryFile();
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
  if (platform::ErrorCode err = file_.WriteAll(pending_)) {
    return util::fileio::PathError("write", path_, err);
  }
  pending_.clear();
  return {};
}

Status PendingFile::Commit() {
  if (auto err = flush(); !err.ok()) return err;
  // Before a file is replaced its new content must be on disk, or a crash right after the
  // rename could leave neither the old nor the new content. A new name risks nothing, and
  // skipping the sync there saves most of the time of a large download.
  if (dir_->Has(name_)) {
    if (platform::ErrorCode err = file_.Sync()) return util::fileio::PathError("write", path_, err);
  }
  if (platform::ErrorCode err = file_.Close()) return util::fileio::PathError("write", path_, err);
  if (platform::ErrorCode err = dir_->Rename(temp_, name_, replace_)) {
    return util::fileio::PathError("rename", path_, err);
  }
  temp_.clear();  // now the file itself
  platform::UnguardTemporaryFile();
  return {};
}

Progress::Progress(std::FILE* out)
    : out_(out),
      enabled_(platform::IsTerminal(out) && platform::EnableEscapeSequences(out)),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  if (drawn_) {
    platform::Write(out_, "\r\033[K");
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
  platform::Write(out_, line);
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

}  // namespace qv::shortcuts::download
