// Win32 error codes and the system's texts for them.
#include "platform/errors.h"

#include <windows.h>

#include "win32/system.h"

namespace qv::platform {

std::string ErrorText(ErrorCode err) { return win32::ErrorText(static_cast<DWORD>(err)); }

// "open" and "C:\a" give "open C:\a: " and the system's text.
Error PathError(const std::string& op, const std::string& path, ErrorCode err) {
  return Fail(op + " " + path + ": " + ErrorText(err));
}

// A missing directory on the way gives the second code.
bool IsNotFound(ErrorCode err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}
// CreateFileW with CREATE_NEW reports the first code, CreateDirectoryW the second.
bool IsAlreadyExists(ErrorCode err) {
  return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
}
ErrorCode NotADirectoryError() { return ERROR_DIRECTORY; }
ErrorCode AlreadyExistsError() { return ERROR_FILE_EXISTS; }

}  // namespace qv::platform
