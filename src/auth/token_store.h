// The one stored credential: the system keyring when reachable, else an owner-only file.
#pragma once

#include <string>

#include "util/result.h"

namespace qv::auth {

Status StoreToken(const std::string& token);
Result<std::string> LoadToken();
Status DeleteToken();

}  // namespace qv::auth
