// System errors in the system's own words, written like the program's other messages.
#pragma once

#include <string>

#include "status/status.h"

namespace qv::platform {

// A system error code: an errno value on POSIX, a Win32 or Winsock error code on Windows.
using ErrorCode = int;

// The system's text for `err`, its first letter in lower case and without a final period
// ("no such file or directory").
std::string ErrorText(ErrorCode err);
// "op path: <ErrorText(err)>".
Error PathError(const std::string& op, const std::string& path, ErrorCode err);

bool IsNotFound(ErrorCode err);
bool IsAlreadyExists(ErrorCode err);
// The codes for "not a directory" and "already exists", for conditions the caller detects.
ErrorCode NotADirectoryError();
ErrorCode AlreadyExistsError();

}  // namespace qv::platform
