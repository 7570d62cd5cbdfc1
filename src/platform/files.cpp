// What File and DirectoryLock do the same way on every system; the rest is in posix/ and windows/.
#include "platform/files.h"

#include <utility>

namespace qv::platform {

// Gives open files, directories and locks a single owner: a move takes the handle and leaves the
// source at its closed value, so just one destructor closes it, and move assignment first closes
// what the target held. The path functions share one idea of separator and of equal names, both
// chosen by NativePathStyle. ResolveBeneath compares the texts ResolvePath returns and holds
// nothing open, so its answer describes the tree at the time of the call.
File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the handle it is meant to keep.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

File::~File() { Close(); }

Directory::Directory(Directory&& other) noexcept
    : path_(std::move(other.path_)),
      handles_(std::exchange(other.handles_, {})),
      beneath_(other.beneath_) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    handles_ = std::exchange(other.handles_, {});
    beneath_ = other.beneath_;
  }
  return *this;
}

Directory::~Directory() { Close(); }

namespace {

bool isSeparator(char c) {
  return c == '/' || (NativePathStyle() == PathStyle::Windows && c == '\\');
}

// Paths are compared as the system compares names: on Windows without regard to ASCII case.
bool sameName(std::string_view a, std::string_view b) {
  if (NativePathStyle() != PathStyle::Windows) return a == b;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> PathComponents(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // "<=" allows one last pass at the end of the text: for "a/" that part is empty and is dropped,
  // leaving just a.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) end++;
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::optional<std::string> ResolveBeneath(const std::string& root, const std::string& relative) {
  bool windows = NativePathStyle() == PathStyle::Windows;
  if (!relative.empty() &&
      (isSeparator(relative[0]) || (windows && relative.size() >= 2 && relative[1] == ':'))) {
    return std::nullopt;
  }
  const char separator = windows ? '\\' : '/';
  std::optional<std::string> base = ResolvePath(root);
  std::optional<std::string> full = ResolvePath(root + separator + relative);
  if (!base || !full) return std::nullopt;
  if (sameName(*full, *base)) return ".";
  std::string prefix = *base;
  // The closing separator keeps /data2 from passing as beneath /data; a root of "/" has one
  // already. With base /data, a full path of /data/a/b returns a/b.
  if (!isSeparator(prefix.back())) prefix += separator;
  if (full->size() <= prefix.size() ||
      !sameName(std::string_view(*full).substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  return full->substr(prefix.size());
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

DirectoryLock::~DirectoryLock() { Release(); }

}  // namespace qv::platform
