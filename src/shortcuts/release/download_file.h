// Writing a downloaded file so that it appears under its name only once it is complete, and the
// progress line shown on a terminal while it arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "status/status.h"

namespace qv::shortcuts::download {

// The bytes go to a new hidden file beside the file (".quorvik-XXXXXXXXXXXX.part", short whatever
// the length of its name); Commit syncs it and renames it to the file's name.
// Until then an existing file of that name keeps its content, and a PendingFile that is
// destroyed without a successful Commit removes its temporary file.
class PendingFile {
 public:
  // Creates the temporary file in `dir` (which must outlive the PendingFile) for its file
  // `name`, named `path` in messages: mode 0666 before the file-creation mask, or the mode of
  // the regular file that `name` already names. With `replace` unset, Commit never replaces a
  // file that has the name by then: it fails and that file stays. Errors read "open PATH: cause".
  static Result<PendingFile> Create(const platform::Directory& dir, const std::string& name,
                                    const std::string& path, bool replace);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  // Errors read "write PATH: cause". Bytes are gathered into large writes.
  Status Write(std::string_view bytes);
  Status Commit();
  uint64_t size() const { return size_; }

 private:
  PendingFile(const platform::Directory& dir, std::string name, std::string path, std::string temp,
              platform::File file, bool replace)
      : dir_(&dir),
        name_(std::move(name)),
        path_(std::move(path)),
        temp_(std::move(temp)),
        file_(std::move(file)),
        replace_(replace) {}
  void discard();
  Status flush();

  const platform::Directory* dir_;
  std::string name_;
  std::string path_;
  std::string temp_;  // the temporary file's name in dir_, empty once it is gone or committed
  platform::File file_;
  bool replace_;
  uint64_t size_ = 0;
  std::string pending_;  // bytes not yet written
};

// A one-line progress display (bytes so far, the total when known, the rate) redrawn in place
// at most ten times a second. It draws only when `out` is a terminal.
class Progress {
 public:
  explicit Progress(std::FILE* out);
  ~Progress();  // erases the line
  void SetTotal(std::optional<uint64_t> total) { total_ = total; }
  void Update(uint64_t bytes);

 private:
  void draw(uint64_t bytes);

  std::FILE* out_;
  bool enabled_;
  bool drawn_ = false;
  std::optional<uint64_t> total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// "12.3 MiB", "512 B".
std::string HumanBytes(double bytes);

}  // namespace qv::shortcuts::download
