// The Windows file system through the wide API.
#include "platform/files.h"

#include <windows.h>
// These need the types of <windows.h>.
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/windows/console_control.h"
#include "win32/unicode.h"

namespace qv::platform {

namespace {

std::wstring wide(const std::string& path) { return win32::Widen(path); }

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Modes without group and other bits (0600, 0700) ask for owner-only access. Windows has no
// mode bits; such files and directories get a protected access list that grants the current
// user full access and nobody else any, instead of the rules inherited from the directory.
class OwnerOnly {
 public:
  // Builds the list as SDDL text around the SID of the user in the process token. For a directory
  // it reads "D:P(A;OICI;FA;;;sid)": P keeps inherited entries out, FA is full access, and OICI
  // passes the entry on to what is created inside. Mode 0600 & 077 is 0, so the list is built;
  // 0644 & 077 is 044, so get() stays null and the inherited rules apply.
  OwnerOnly(unsigned mode, bool directory) {
    if (mode & 077) return;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    // This call only reports how many bytes the variable-length user record needs; the next one
    // fills the buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    wchar_t* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      std::wstring sddl =
          std::wstring(L"D:P(A;") + (directory ? L"OICI" : L"") + L";FA;;;" + sid + L")";
      LocalFree(sid);
      if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                               &descriptor_, nullptr)) {
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
      }
    }
    CloseHandle(token);
  }
  ~OwnerOnly() {
    if (descriptor_) LocalFree(descriptor_);
  }
  // The object owns descriptor_, so a copy would free it a second time.
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  // Points into this object, which must therefore live until the create call that uses it has
  // returned.
  SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

ErrorCode lastError() { return static_cast<ErrorCode>(GetLastError()); }

// A file index is unique only within its volume, so the serial number goes with it. The high half
// is widened before the shift: high 1 and low 2 give 0x100000002.
std::optional<FileId> idOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The system's own name of what `h` has open, "C:\dir\file" or "\\server\share\dir" (without the
// "\\?\" form's prefix); "" when it cannot tell.
std::wstring finalPathOf(HANDLE h) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // On success n leaves out the terminating null and is below the buffer size. Otherwise it is
    // the size needed, and the loop asks again.
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return L"";
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);  // too small: n counts the terminating null
  }
  // The UNC form comes first because it also begins with "\\?\". "\\?\UNC\server\share" loses 8
  // characters and gets "\\" back, which gives "\\server\share".
  if (buffer.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + buffer.substr(8);
  if (buffer.starts_with(L"\\\\?\\")) return buffer.substr(4);
  return buffer;
}

// Ordinal and without regard to case, so the answer does not depend on the user's locale.
bool sameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A root already ends in a separator: "C:\" and "dir" give "C:\dir", without a doubled one.
std::wstring joinName(const std::wstring& dir, const std::wstring& name) {
  bool separated = !dir.empty() && (dir.back() == L'\\' || dir.back() == L'/');
  return separated ? dir + name : dir + L"\\" + name;
}

// The length of the volume and root of a full path: "C:\", "\\server\share\", their "\\?\"
// forms.
size_t rootLength(const std::wstring& full) {
  size_t start = 0;
  bool unc = false;
  // Longest prefix first, as each of these also begins with the next. "\\?\C:\dir" gives 4 + 3 =
  // 7; "\\server\share\dir" gives 15, just past the separator after the share.
  if (full.starts_with(L"\\\\?\\UNC\\")) {
    start = 8;
    unc = true;
  } else if (full.starts_with(L"\\\\?\\")) {
    start = 4;
  } else if (full.starts_with(L"\\\\")) {
    start = 2;
    unc = true;
  }
  if (!unc) return std::min(full.size(), start + 3);
  size_t server = full.find(L'\\', start);
  if (server == std::wstring::npos) return full.size();
  size_t share = full.find(L'\\', server + 1);
  return share == std::wstring::npos ? full.size() : share + 1;
}

// A name of one component, as the methods of Directory take it (":" would open a stream).
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

// Opens `path` itself, a reparse point too, without sharing its deletion: while open it can be
// neither renamed nor removed.
HANDLE openHeld(const std::wstring& path) {
  // Backup semantics are what lets CreateFileW open a directory. Opening the reparse point itself
  // lets checkOpened see its attribute instead of its target's.
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Refuses what `h` (opened by the name `path`) has open when it is a reparse point, or when the
// system names it otherwise (a link it followed without saying so), or, with `directory`, when
// it is no directory.
ErrorCode checkOpened(HANDLE h, const std::wstring& path, bool directory) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return lastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_CANT_RESOLVE_FILENAME;
  if (directory && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  // The attribute shows a link only in the last component; the name also shows one further up.
  // Case is ignored, but a short 8.3 name differs from the normalized long one and is refused.
  std::wstring final = finalPathOf(h);
  if (final.empty()) return lastError();
  return sameName(final, path) ? 0 : ERROR_CANT_RESOLVE_FILENAME;
}

void closeAll(std::vector<std::intptr_t>& handles) {
  // The list is emptied before the handles are closed, so a second call closes nothing twice.
  for (std::intptr_t h : std::exchange(handles, {})) CloseHandle(handleOf(h));
}

}  // namespace

std::optional<FileId> IdOf(const std::string& path) {
  // Links are followed, so a link and its target have the same id. Full sharing keeps this short
  // open from blocking others.
  HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileId> id = idOfHandle(h);
  CloseHandle(h);
  return id;
}

// Finds the longest part of the path that exists, takes the system's name for it with links
// followed, and appends the rest as written. With only "C:\a" present, "C:\a\b\c" fails twice and
// collects "c", then "b"; "C:\a" opens, and the two are joined on in reverse order. Gives nullopt
// when not even the root opens, or on an error other than not found.
std::optional<std::string> ResolvePath(const std::string& path) {
  // Windows reads ".." before it looks at the disk, so the full path reads it as the system does.
  std::wstring given = wide(path.empty() ? "." : path);
  // Without a buffer the call counts the terminating null, with a large enough one it does not. A
  // second result that is not below the buffer size means that the path no longer fits.
  DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring existing(size, L'\0');
  size = GetFullPathNameW(given.c_str(), size, existing.data(), nullptr);
  if (size == 0 || size >= existing.size()) return std::nullopt;
  existing.resize(size);
  const size_t root = rootLength(existing);
  std::vector<std::wstring> missing;  // the components that do not exist, last first
  for (;;) {
    HANDLE h = CreateFileW(existing.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      std::wstring resolved = finalPathOf(h);
      CloseHandle(h);
      if (resolved.empty()) return std::nullopt;
      for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        resolved = joinName(resolved, *it);
      return win32::Narrow(resolved);
    }
    // Nothing by that name (a dangling link has one): it is kept as written.
    if (!IsNotFound(lastError()) ||
        GetFileAttributesW(existing.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return std::nullopt;
    }
    // A trailing separator would make the component taken off below empty.
    while (existing.size() > root && (existing.back() == L'\\' || existing.back() == L'/')) {
      existing.pop_back();
    }
    size_t separator = existing.find_last_of(L"\\/");
    if (existing.size() <= root || separator == std::wstring::npos) return std::nullopt;
    missing.push_back(existing.substr(separator + 1));
    // The root keeps its separator: in "C:\a" the separator is at 2 but the root is 3 long, so
    // "C:\" remains. "C:" would mean the current directory of that drive.
    existing.resize(std::max(separator, root));
  }
}

// USERPROFILE wins when it is set; the shell's profile folder is the fallback, and the result is
// empty when neither is found.
std::string HomeDir() {
  std::string profile = GetEnv("USERPROFILE");
  if (!profile.empty()) return profile;
  wchar_t* folder = nullptr;
  std::string found;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder))) {
    found = win32::Narrow(folder);
  }
  // Must be called whether or not the lookup succeeded; null is allowed.
  CoTaskMemFree(folder);
  return found;
}

PathStyle NativePathStyle() { return PathStyle::Windows; }

// A dangling link counts as Missing, since links are followed. `err` may be null and is written
// only on failure, so a caller that reads it sets it to 0 first, as Directory::Open does.
FileKind KindOf(const std::string& path, ErrorCode* err) {
  std::wstring name = wide(path);
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A link: what it leads to counts.
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
    attributes = known ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
    if (!known && err) *err = lastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!known) return FileKind::Missing;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (err) *err = lastError();
    return FileKind::Missing;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  return (attributes & FILE_ATTRIBUTE_DEVICE) ? FileKind::Other : FileKind::Regular;
}

// Looks at the name itself, so a dangling link exists here although KindOf calls it Missing.
bool NameExists(const std::string& path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<unsigned> PermissionsOf(const std::string&) { return std::nullopt; }

ErrorCode MakeDirectory(const std::string& path, unsigned mode) {
  OwnerOnly security(mode, true);
  return CreateDirectoryW(wide(path).c_str(), security.get()) ? 0 : lastError();
}

ErrorCode RemoveFile(const std::string& path) {
  return DeleteFileW(wide(path).c_str()) ? 0 : lastError();
}

ErrorCode RemoveEmptyDirectory(const std::string& path) {
  return RemoveDirectoryW(wide(path).c_str()) ? 0 : lastError();
}

// Gives bare names in the order the file system returns them. When the search breaks off with an
// error, `names` keeps what was found so far.
ErrorCode DirectoryNames(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((wide(path) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return lastError();
  ErrorCode err = 0;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::Narrow(name));
  } while (FindNextFileW(search, &found));
  // FindNextFileW returns false at the end and on failure alike; only the error code tells them
  // apart.
  if (GetLastError() != ERROR_NO_MORE_FILES) err = lastError();
  FindClose(search);
  return err;
}

ErrorCode RenameOver(const std::string& from, const std::string& to) {
  // One step that replaces an existing file, and returns only once the rename is on disk.
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : lastError();
}

// Does nothing here; RenameOver and Directory::Rename ask for write-through themselves.
void SyncDirectory(const std::string&) {}

// `out` is closed first, so after a failure it holds no file. Without backup semantics a directory
// cannot be opened this way.
ErrorCode File::Open(const std::string& path, File& out) {
  out.Close();
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  out.handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

// Opening a file never waits on Windows: a pipe without a free instance fails at once.
ErrorCode File::OpenWithoutWaiting(const std::string& path, File& out) { return Open(path, out); }

ErrorCode File::Describe(FileKind& kind, uint64_t& size) const {
  kind = FileKind::Other;
  size = 0;
  HANDLE h = handleOf(handle_);
  // FILE_TYPE_UNKNOWN can be a valid answer or a failure. Clearing the error code first keeps an
  // older error from being taken for one of this call.
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return lastError();
  if (type != FILE_TYPE_DISK) return 0;  // a console, a printer port, a pipe
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return lastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    kind = FileKind::Directory;
  } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)) {
    kind = FileKind::Regular;
    size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  return 0;
}

// CREATE_NEW makes the existence check and the creation one step: an existing file is left alone
// and gives a code that IsAlreadyExists knows. Other processes cannot open the file for writing
// while it is open here.
ErrorCode File::CreateNew(const std::string& path, unsigned mode, File& out) {
  out.Close();
  OwnerOnly security(mode, false);
  // Others may read it meanwhile, and an interrupt may delete it while it is still open.
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, security.get(), CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  out.handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

std::optional<FileId> File::Id() const { return idOfHandle(handleOf(handle_)); }

// May read less than asked for; success with `got` at 0 for a nonzero `size` is the end of input.
ErrorCode File::Read(char* buffer, size_t size, size_t& got) {
  DWORD n = 0;
  // ReadFile takes a 32-bit count, so one call asks for at most 0x40000000 bytes, whatever `size`
  // is.
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  got = 0;
  if (!ReadFile(handleOf(handle_), buffer, chunk, &n, nullptr)) {
    ErrorCode err = lastError();
    // The writer has closed its end of the pipe, which is an end of input and not an error.
    return err == ERROR_BROKEN_PIPE ? 0 : err;
  }
  got = n;
  return 0;
}

// Advances by what each call wrote, so a partial write is continued. 0x90000000 bytes go out as
// 0x40000000, 0x40000000 and 0x10000000 when each call writes its whole chunk. After a failure,
// part of the data may already be in the file.
ErrorCode File::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    if (!WriteFile(handleOf(handle_), bytes.data(), chunk, &n, nullptr)) return lastError();
    bytes.remove_prefix(n);
  }
  return 0;
}

// Changes nothing and reports success; a mode has its effect at creation, through OwnerOnly.
ErrorCode File::SetPermissions(unsigned) { return 0; }

ErrorCode File::Sync() { return FlushFileBuffers(handleOf(handle_)) ? 0 : lastError(); }

ErrorCode File::Close() {
  if (handle_ == kClosed) return 0;
  // Marked closed before the call, so even a failed close is not tried again on the same handle.
  return CloseHandle(handleOf(std::exchange(handle_, kClosed))) ? 0 : lastError();
}

// Keeps only the path and no handle: each later method looks the path up anew and, with beneath_
// false, reading follows links.
ErrorCode Directory::Open(const std::string& path, Directory& out) {
  out.Close();
  if (ErrorCode err = 0; KindOf(path, &err) != FileKind::Directory) {
    return err ? err : NotADirectoryError();
  }
  out.path_ = path;
  out.beneath_ = false;
  return 0;
}

// Walks from the root one component at a time, and opens, holds and checks each directory before
// it goes on to the next. The held handles do not share deletion, so a checked directory cannot be
// swapped for a link while the walk goes on, nor later until Close. For components "a" and "b"
// under "C:\data" three handles are kept. `out` gets its new path and handles only when the whole
// walk has succeeded.
ErrorCode Directory::OpenBeneath(const std::string& root, const std::string& relative, bool create,
                                 unsigned mode, Directory& out) {
  out.Close();
  if (!relative.empty() &&
      (relative[0] == '/' || relative[0] == '\\' || (relative.size() >= 2 && relative[1] == ':'))) {
    return ERROR_NOT_SAME_DEVICE;
  }
  std::vector<std::intptr_t> held;
  auto fail = [&](ErrorCode err) {
    closeAll(held);
    return err;
  };
  // The root itself is found as any path is; only what lies beneath it is held to it.
  HANDLE h =
      CreateFileW(wide(root).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  held.push_back(reinterpret_cast<std::intptr_t>(h));
  // The system's own name of the root, with links resolved; checkOpened compares full names, so a
  // root reached through a link would otherwise fail at its first component.
  std::wstring current = finalPathOf(h);
  if (current.empty()) return fail(lastError());
  for (const std::string& part : PathComponents(relative)) {
    if (part == ".." || !isPlainName(part)) return fail(ERROR_NOT_SAME_DEVICE);
    std::wstring candidate = joinName(current, wide(part));
    HANDLE next = openHeld(candidate);
    if (next == INVALID_HANDLE_VALUE && IsNotFound(lastError()) && create) {
      // `mode` applies only to directories created here; one that exists keeps its access list.
      OwnerOnly security(mode, true);
      if (CreateDirectoryW(candidate.c_str(), security.get()) ||
          GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another process may have created it in the meantime. Either way it is opened and checked
        // like one that was there before.
        next = openHeld(candidate);
      }
    }
    if (next == INVALID_HANDLE_VALUE) return fail(lastError());
    // Held before it is checked, so that fail closes this handle too.
    held.push_back(reinterpret_cast<std::intptr_t>(next));
    if (ErrorCode err = checkOpened(next, candidate, true)) return fail(err);
    current = std::move(candidate);
  }
  out.path_ = win32::Narrow(current);
  out.handles_ = std::move(held);
  out.beneath_ = true;
  return 0;
}

// Ends the hold on the directories, which can be renamed or removed again; path_ stays as it was.
void Directory::Close() { closeAll(handles_); }

ErrorCode Directory::OpenForReading(const std::string& name, File& out) const {
  out.Close();
  if (!isPlainName(name)) return ERROR_INVALID_NAME;
  std::wstring path = wide(PathOf(name));
  // Beneath a root, a link in the last place is opened as itself so that checkOpened refuses it.
  // After a plain Open it is followed.
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | (beneath_ ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  if (ErrorCode err = beneath_ ? checkOpened(h, path, false) : 0) {
    CloseHandle(h);
    return err;
  }
  out.handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

ErrorCode Directory::CreateNew(const std::string& name, unsigned mode, File& out) const {
  if (!isPlainName(name)) return ERROR_INVALID_NAME;
  return File::CreateNew(PathOf(name), mode, out);
}

// Plain names on both sides keep the move within this directory. Without `replace`, an existing
// target makes it fail with a code that IsAlreadyExists knows.
ErrorCode Directory::Rename(const std::string& from, const std::string& to, bool replace) const {
  if (!isPlainName(from) || !isPlainName(to)) return ERROR_INVALID_NAME;
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return MoveFileExW(wide(PathOf(from)).c_str(), wide(PathOf(to)).c_str(), flags) ? 0 : lastError();
}

ErrorCode Directory::Remove(const std::string& name) const {
  if (!isPlainName(name)) return ERROR_INVALID_NAME;
  return RemoveFile(PathOf(name));
}

// An unsuitable name is reported as absent, not as an error.
bool Directory::Has(const std::string& name) const {
  return isPlainName(name) && NameExists(PathOf(name));
}

std::optional<unsigned> Directory::PermissionsOf(const std::string&) const { return std::nullopt; }

// Does not check `name`; the methods above do that with isPlainName before they call it.
std::string Directory::PathOf(const std::string& name) const {
  bool separated = !path_.empty() && (path_.back() == '\\' || path_.back() == '/');
  return separated ? path_ + name : path_ + "\\" + name;
}

// Waits without a time limit until the lock is free. A Win32 mutex belongs to the thread that took
// it, so Release must run on that same thread, and a second Take there through another object does
// not block.
ErrorCode DirectoryLock::Take(const std::string& path, DirectoryLock& out) {
  out.Release();
  // The directory's identity: the same for every path that leads to it (another spelling, a
  // link, a mapped drive).
  HANDLE dir = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return lastError();
  BY_HANDLE_FILE_INFORMATION info{};
  bool known = GetFileInformationByHandle(dir, &info);
  ErrorCode err = known ? 0 : lastError();
  CloseHandle(dir);
  if (err) return err;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return NotADirectoryError();

  // The name takes 53 characters and a null, well within 96. Volume 0x1a2b3c4d with index halves 1
  // and 0x2f ends in "1a2b3c4d-000000010000002f".
  wchar_t name[96];
  swprintf(name, sizeof name / sizeof name[0], L"Local\\quorvik-cli-directory-%08lx-%08lx%08lx",
           info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
  // Opens the mutex if another process has already created it. FALSE asks for no ownership, which
  // comes from the wait below in both cases.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) return lastError();
  // Abandoned: its holder ended without releasing it. The files it guards are replaced
  // atomically, so what it left is whole; the lock is ours now.
  DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    err = waited == WAIT_FAILED ? lastError() : static_cast<ErrorCode>(ERROR_INVALID_HANDLE);
    CloseHandle(mutex);
    return err;
  }
  out.handle_ = reinterpret_cast<std::intptr_t>(mutex);
  return 0;
}

void DirectoryLock::Release() {
  if (handle_ == kNone) return;
  HANDLE mutex = handleOf(std::exchange(handle_, kNone));
  // Released before closing, because closing the handle does not give up ownership.
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

// There is one slot: guarding a second file forgets the first.
void GuardTemporaryFile(const std::string& path) { console::SetTemporaryFile(wide(path)); }

void UnguardTemporaryFile() { console::SetTemporaryFile(L""); }

}  // namespace qv::platform
