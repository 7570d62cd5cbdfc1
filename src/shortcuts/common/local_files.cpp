/*
 * Finds, reads and opens local files as the LocalFiles policy of a run allows. Without confinement
 * the path goes to the plain file calls; a confined path is first resolved beneath the working
 * directory and then opened beneath it again, so the second step does not rely on the first still
 * being true. ReadLocalInput passes everything but "-" on to ReadLocalFile, and OpenLocalDirectory
 * expects what ResolveLocalPath returned. Of the policy only `confined` is consulted here;
 * `no_hidden` and `no_replace` are left to the callers that write.
 */
#include "shortcuts/common/local_files.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "auth/token_store.h"
#include "util/file_io.h"

namespace qv::shortcuts {

namespace {

// The root that a confined run's relative paths start from.
constexpr const char* kWorkingDirectory = ".";

Error refused(const std::string& path, const std::string& why) {
  return Fail("open " + path + ": " + why);
}

// Whether `resolved` (beneath the working directory), or the open `file` read from it, is the
// file of a stored credential, of any profile: by its path with links resolved, and by its
// identity, which a hard link shares.
bool isCredentialsFile(const std::string& resolved, const platform::File& file) {
  // `resolved` is relative, so it is joined to the working directory and resolved in full before
  // it can equal a credential path.
  std::optional<std::string> b =
      platform::ResolvePath(util::fileio::JoinPath({kWorkingDirectory, resolved}));
  for (const std::string& credentials : auth::AllCredentialsFilePaths()) {
    std::optional<std::string> a = platform::ResolvePath(credentials);
    if (a && b && *a == *b) return true;
    std::optional<platform::FileId> id = platform::IdOf(credentials);
    // Asks the open file for its identity, not its path, so the comparison is about the very file
    // that would be read.
    if (id && id == file.Id()) return true;
  }
  return false;
}

}  // namespace

// True for "src/.git/config", false for "src/a.txt".
bool HasHiddenComponent(std::string_view path) {
  for (const std::string& part : platform::PathComponents(path)) {
    if (part.starts_with('.')) return true;
  }
  return false;
}

Result<std::string> ResolveLocalPath(const LocalFiles& policy, const std::string& path) {
  if (!policy.confined) return path;
  std::optional<std::string> resolved = platform::ResolveBeneath(kWorkingDirectory, path);
  if (!resolved) return refused(path, "the path leads outside the working directory");
  return *resolved;
}

Result<std::string> ReadLocalFile(const LocalFiles& policy, const std::string& path) {
  if (!policy.confined) return util::fileio::ReadFile(path);
  Result<std::string> resolved = ResolveLocalPath(policy, path);
  if (!resolved) return resolved.error();
  platform::Directory dir;
  platform::File file;
  // The false means that no missing directory is created for a read; OpenLocalDirectory passes
  // true. For "notes/a.txt" this opens "notes", and the file is then opened through that handle.
  platform::ErrorCode err = platform::Directory::OpenBeneath(
      kWorkingDirectory, util::fileio::DirName(*resolved), false, 0, dir);
  if (!err) err = dir.OpenForReading(util::fileio::BaseName(*resolved), file);
  if (err) return util::fileio::PathError("open", path, err);
  // Comes after the opening, because the check needs the open file, and before the first byte is
  // read.
  if (isCredentialsFile(*resolved, file)) {
    return refused(path, "refused: it is the file of the stored credential");
  }
  return util::fileio::ReadRest(file, path);
}

Result<std::string> ReadLocalInput(const LocalFiles& policy, const std::string& name) {
  if (name != "-") return ReadLocalFile(policy, name);
  if (policy.confined) return Fail("standard input: refused: a tool call reads no standard input");
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) text.append(buf, n);
  // fread returns 0 at the end of input and on an error alike; only ferror tells them apart. Text
  // read before an error is dropped.
  if (std::ferror(stdin)) return Fail("standard input: read error");
  return text;
}

Result<platform::Directory> OpenLocalDirectory(const LocalFiles& policy,
                                               const std::string& resolved,
                                               const std::string& path) {
  platform::Directory dir;
  // OpenBeneath makes the missing directories itself as it goes down, so a confined run must not
  // go through MakeDirs, which knows nothing of the boundary.
  if (policy.confined) {
    if (platform::ErrorCode err =
            platform::Directory::OpenBeneath(kWorkingDirectory, resolved, true, 0755, dir)) {
      return util::fileio::PathError("open", path, err);
    }
    return dir;
  }
  if (Status s = util::fileio::MakeDirs(resolved, 0755); !s.ok()) return s.error();
  if (platform::ErrorCode err = platform::Directory::Open(resolved, dir)) {
    return util::fileio::PathError("open", path, err);
  }
  return dir;
}

}  // namespace qv::shortcuts
