// The Windows file system through the wide API.
#include "platform/files.h"

#include <windows.h>
// These need the types of <windows.h>.
#include <sddl.h>
#include <shlobj.h>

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
  OwnerOnly(unsigned mode, bool directory) {
    if (mode & 077) return;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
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
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

ErrorCode lastError() { return static_cast<ErrorCode>(GetLastError()); }

}  // namespace

std::string HomeDir() {
  std::string profile = GetEnv("USERPROFILE");
  if (!profile.empty()) return profile;
  wchar_t* folder = nullptr;
  std::string found;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder))) {
    found = win32::Narrow(folder);
  }
  CoTaskMemFree(folder);
  return found;
}

PathStyle NativePathStyle() { return PathStyle::Windows; }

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

ErrorCode RenameOver(const std::string& from, const std::string& to) {
  // One step that replaces an existing file, and returns only once the rename is on disk.
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : lastError();
}

void SyncDirectory(const std::string&) {}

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

ErrorCode File::Read(char* buffer, size_t size, size_t& got) {
  DWORD n = 0;
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  got = 0;
  if (!ReadFile(handleOf(handle_), buffer, chunk, &n, nullptr)) {
    ErrorCode err = lastError();
    return err == ERROR_BROKEN_PIPE ? 0 : err;
  }
  got = n;
  return 0;
}

ErrorCode File::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    if (!WriteFile(handleOf(handle_), bytes.data(), chunk, &n, nullptr)) return lastError();
    bytes.remove_prefix(n);
  }
  return 0;
}

ErrorCode File::SetPermissions(unsigned) { return 0; }

ErrorCode File::Sync() { return FlushFileBuffers(handleOf(handle_)) ? 0 : lastError(); }

ErrorCode File::Close() {
  if (handle_ == kClosed) return 0;
  return CloseHandle(handleOf(std::exchange(handle_, kClosed))) ? 0 : lastError();
}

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

  wchar_t name[96];
  swprintf(name, sizeof name / sizeof name[0], L"Local\\quorvik-cli-directory-%08lx-%08lx%08lx",
           info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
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
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

void GuardTemporaryFile(const std::string& path) { console::SetTemporaryFile(wide(path)); }

void UnguardTemporaryFile() { console::SetTemporaryFile(L""); }

}  // namespace qv::platform
