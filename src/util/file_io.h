// File-system helpers whose errors read like the platform's own: "open /path: permission denied".
// Built on the primitives of platform/files.h, the same code on every system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "status/status.h"

namespace qv::util::fileio {

using platform::DirectoryLock;
using platform::HomeDir;
using platform::IsNotFound;
using platform::PathError;
using platform::PathStyle;

// Lexical path cleaning: collapses repeated separators, "." and "dir/.."; an empty result
// becomes ".". In the Windows style a volume name (C:, \\server\share) is kept in front and the
// result is written with "\".
std::string CleanPath(std::string_view path, PathStyle style = platform::NativePathStyle());
// Joins the non-empty parts with the separator and cleans the result; all parts empty gives "".
std::string JoinPath(std::initializer_list<std::string_view> parts,
                     PathStyle style = platform::NativePathStyle());
// Everything before the last element of a cleaned path ("." when there is none).
std::string DirName(std::string_view path, PathStyle style = platform::NativePathStyle());
// The last element of a cleaned path.
std::string BaseName(std::string_view path, PathStyle style = platform::NativePathStyle());

// Whether the single path element `name` cannot name an ordinary file in this style although it
// holds no separator. Never in the POSIX style. In the Windows style: device names (CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM0-9 and LPT0-9, COM and LPT with a superscript 1, 2 or
// 3; in any case, also with an extension), names with a character Windows refuses or
// reads otherwise (":" selects a stream of another file; < > " | ? * and control characters),
// and names ending in a dot or a blank, which Windows silently drops.
bool IsReservedName(std::string_view name, PathStyle style = platform::NativePathStyle());

// Creates `path` and any missing parents with `mode`; an existing directory is left as it is.
Status MakeDirs(const std::string& path, mode_t mode);

// On failure `errnum`, when given, receives the system's code (IsNotFound tells a missing file).
Result<std::string> ReadFile(const std::string& path, platform::ErrorCode* errnum = nullptr);
// The rest of the open `file` (opened from `path`, which errors name: "read PATH: cause").
Result<std::string> ReadRest(platform::File& file, const std::string& path,
                             platform::ErrorCode* errnum = nullptr);

// The most a settings file (config.yaml, the credentials file) may hold: far more than either
// ever does, and little enough to read whole.
inline constexpr uint64_t kSettingsFileLimit = 1 << 20;

// The whole of `path` when it is a regular file of at most `limit` bytes. It is opened without
// waiting and judged as the open file, so that nothing else (a directory, a FIFO, a device, a
// link to one) is waited on or read: "read PATH: is a directory", "read PATH: not a regular
// file"; nor is a larger file, also one that grows while it is read ("read PATH: larger than N
// bytes"). `errnum` as for ReadFile (left as it is for these refusals).
Result<std::string> ReadRegularFile(const std::string& path, uint64_t limit,
                                    platform::ErrorCode* errnum = nullptr);

// Replaces `path` with `data` without ever leaving a partial file behind: the bytes go to a new
// owner-only (0600) file in the same directory, which is synced and then renamed over `path`.
// The result is 0600 whatever the mode of the file it replaces.
Status WriteFileAtomic(const std::string& path, std::string_view data);

// On failure `errnum`, when given, receives the system's code (IsNotFound tells a missing file).
Status RemoveFile(const std::string& path, platform::ErrorCode* errnum = nullptr);

// Waits for and takes the lock on changes within the existing directory `path` (see
// platform::DirectoryLock). Errors read "lock PATH: cause".
Result<DirectoryLock> LockDirectory(const std::string& path);

}  // namespace qv::util::fileio
