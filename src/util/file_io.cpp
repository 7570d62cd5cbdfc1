#include "util/file_io.h"

#include <limits>
#include <random>
#include <vector>

#include "text/text.h"

namespace qv::util::fileio {

namespace {

bool isSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

char separatorOf(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:" or "\\server\share" at the start of a Windows path; nothing in the POSIX style.
size_t volumeLength(std::string_view path, PathStyle style) {
  if (style != PathStyle::Windows) return 0;
  if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) return 2;
  if (path.size() < 5 || !isSeparator(path[0], style) || !isSeparator(path[1], style) ||
      isSeparator(path[2], style)) {
    return 0;
  }
  size_t end = 2;
  while (end < path.size() && !isSeparator(path[end], style)) end++;  // the server
  if (end + 1 >= path.size() || isSeparator(path[end + 1], style)) return 0;
  end++;
  while (end < path.size() && !isSeparator(path[end], style)) end++;  // the share
  return end;
}

std::string volumeOf(std::string_view path, PathStyle style) {
  std::string volume(path.substr(0, volumeLength(path, style)));
  for (char& c : volume) {
    if (isSeparator(c, style)) c = separatorOf(style);
  }
  return volume;
}

// "/", "C:\" or "\\server\share\": a cleaned path with nothing above it to create.
bool isRoot(std::string_view clean, PathStyle style) {
  size_t volume = volumeLength(clean, style);
  return clean.size() == volume + 1 && isSeparator(clean[volume], style);
}

}  // namespace

std::string CleanPath(std::string_view path, PathStyle style) {
  const std::string volume = volumeOf(path, style);
  path.remove_prefix(volume.size());
  if (path.empty() && volume.empty()) return ".";
  const bool rooted = !path.empty() && isSeparator(path.front(), style);
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end], style)) end++;
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    start = end + 1;
  }
  const char sep = separatorOf(style);
  std::string out = volume;
  if (rooted) out += sep;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  // Nothing after the volume: a share names its root, a drive its current directory.
  if (out == volume) return volume.size() > 2 ? volume : volume + ".";
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> parts, PathStyle style) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    // A bare drive ("C:") names that drive's current directory; nothing goes between.
    bool bareDrive = joined.size() == 2 && volumeLength(joined, style) == 2;
    if (!joined.empty() && !bareDrive) joined += separatorOf(style);
    joined += part;
  }
  return joined.empty() ? "" : CleanPath(joined, style);
}

std::string DirName(std::string_view path, PathStyle style) {
  std::string clean = CleanPath(path, style);
  size_t volume = volumeLength(clean, style);
  size_t sep = clean.rfind(separatorOf(style));
  if (sep == std::string::npos || sep < volume)
    return volume > 2 ? clean : clean.substr(0, volume) + ".";
  if (sep == volume) return clean.substr(0, volume + 1);
  return clean.substr(0, sep);
}

std::string BaseName(std::string_view path, PathStyle style) {
  std::string clean = CleanPath(path, style);
  size_t volume = volumeLength(clean, style);
  size_t sep = clean.rfind(separatorOf(style));
  std::string base = clean.substr(sep == std::string::npos || sep < volume ? volume : sep + 1);
  if (!base.empty()) return base;
  return clean.size() > volume ? std::string(1, separatorOf(style)) : ".";
}

bool IsReservedName(std::string_view name, PathStyle style) {
  if (style != PathStyle::Windows || name.empty()) return false;
  for (unsigned char c : name) {
    if (c < 0x20 ||
        std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      return true;
    }
  }
  if (name.back() == '.' || name.back() == ' ') return true;
  std::string stem = text::ToLowerASCII(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"}) {
    if (stem == device) return true;
  }
  if (!stem.starts_with("com") && !stem.starts_with("lpt")) return false;
  // The port number: one digit, or one of the superscripts one to three, which Windows reads as
  // those digits.
  std::string_view port = std::string_view(stem).substr(3);
  if (port.size() == 1) return port[0] >= '0' && port[0] <= '9';
  return port == "\u00b9" || port == "\u00b2" || port == "\u00b3";
}

Status MakeDirs(const std::string& path, mode_t mode) {
  platform::FileKind kind = platform::KindOf(path);
  if (kind == platform::FileKind::Directory) return {};
  if (kind != platform::FileKind::Missing) {
    return PathError("mkdir", path, platform::NotADirectoryError());
  }
  std::string parent = DirName(path);
  if (parent != path && parent != "." && !isRoot(parent, platform::NativePathStyle())) {
    if (Status s = MakeDirs(parent, mode); !s.ok()) return s;
  }
  if (platform::ErrorCode err = platform::MakeDirectory(path, mode)) {
    // Someone else may have created it meanwhile; a directory is all that is asked for.
    if (platform::IsAlreadyExists(err) && platform::KindOf(path) == platform::FileKind::Directory) {
      return {};
    }
    return PathError("mkdir", path, err);
  }
  return {};
}

namespace {

Error tooLarge(const std::string& path, uint64_t limit) {
  return Fail("read " + path + ": larger than " + std::to_string(limit) + " bytes");
}

// The rest of the open `file` (named `path` in errors), refused once it holds more than `limit`
// bytes.
Result<std::string> readAll(platform::File& file, const std::string& path, uint64_t limit,
                            platform::ErrorCode* errnum) {
  std::string data;
  char buf[65536];
  for (;;) {
    size_t got = 0;
    if (platform::ErrorCode err = file.Read(buf, sizeof buf, got)) {
      if (errnum) *errnum = err;
      return PathError("read", path, err);
    }
    if (got == 0) break;
    if (got > limit - data.size()) return tooLarge(path, limit);
    data.append(buf, got);
  }
  return data;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path, platform::ErrorCode* errnum) {
  platform::File file;
  if (platform::ErrorCode err = platform::File::Open(path, file)) {
    if (errnum) *errnum = err;
    return PathError("open", path, err);
  }
  return readAll(file, path, std::numeric_limits<uint64_t>::max(), errnum);
}

Result<std::string> ReadRest(platform::File& file, const std::string& path,
                             platform::ErrorCode* errnum) {
  return readAll(file, path, std::numeric_limits<uint64_t>::max(), errnum);
}

Result<std::string> ReadRegularFile(const std::string& path, uint64_t limit,
                                    platform::ErrorCode* errnum) {
  platform::File file;
  if (platform::ErrorCode err = platform::File::OpenWithoutWaiting(path, file)) {
    if (errnum) *errnum = err;
    return PathError("open", path, err);
  }
  platform::FileKind kind = platform::FileKind::Other;
  uint64_t size = 0;
  if (platform::ErrorCode err = file.Describe(kind, size)) {
    if (errnum) *errnum = err;
    return PathError("read", path, err);
  }
  if (kind != platform::FileKind::Regular) {
    const char* what =
        kind == platform::FileKind::Directory ? "is a directory" : "not a regular file";
    return Fail("read " + path + ": " + what);
  }
  if (size > limit) return tooLarge(path, limit);
  return readAll(file, path, limit, errnum);
}

namespace {

// ".NAME.tmp-" and six random letters or digits, in the directory of `path`.
std::string temporaryNameBeside(const std::string& path, std::mt19937& rng) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string suffix;
  for (int i = 0; i < 6; i++) suffix += kChars[pick(rng)];
  return JoinPath({DirName(path), "." + BaseName(path) + ".tmp-" + suffix});
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view data) {
  std::random_device seed;
  std::mt19937 rng(seed());
  platform::File file;
  std::string tmp;
  for (int attempt = 0;; attempt++) {
    tmp = temporaryNameBeside(path, rng);
    // Created owner-only, so the secret is never readable by others.
    platform::ErrorCode err = platform::File::CreateNew(tmp, 0600, file);
    if (!err) break;
    if (!platform::IsAlreadyExists(err) || attempt == 100) return PathError("open", path, err);
  }
  auto fail = [&](const char* op, platform::ErrorCode err) -> Status {
    file.Close();
    platform::RemoveFile(tmp);
    return PathError(op, path, err);
  };
  if (platform::ErrorCode err = file.SetPermissions(0600)) return fail("chmod", err);
  if (platform::ErrorCode err = file.WriteAll(data)) return fail("write", err);
  if (platform::ErrorCode err = file.Sync()) return fail("sync", err);
  if (platform::ErrorCode err = file.Close()) return fail("close", err);
  if (platform::ErrorCode err = platform::RenameOver(tmp, path)) return fail("rename", err);
  platform::SyncDirectory(DirName(path));
  return {};
}

Status RemoveFile(const std::string& path, platform::ErrorCode* errnum) {
  if (platform::ErrorCode err = platform::RemoveFile(path)) {
    if (errnum) *errnum = err;
    return PathError("remove", path, err);
  }
  return {};
}

Result<DirectoryLock> LockDirectory(const std::string& path) {
  DirectoryLock lock;
  if (platform::ErrorCode err = DirectoryLock::Take(path, lock))
    return PathError("lock", path, err);
  return lock;
}

}  // namespace qv::util::fileio
