// The one stored credential: the system keyring when reachable, else an owner-only file.
#pragma once

#include <string>

#include "status/status.h"

namespace qv::auth {

// Into the keyring when it works, and then a copy left in the file by an earlier fallback is
// removed (it would otherwise come back as the credential once the keyring entry is gone);
// else into the file.
Status StoreToken(const std::string& token);
Result<std::string> LoadToken();
// Removes the credential from both stores, the keyring entry and the file. Fails only when the
// file exists and cannot be removed. `removed`, when given, tells whether either held one.
Status DeleteToken(bool* removed = nullptr);
// The path of the fallback file, ~/.config/quorvik-cli/credentials (whether it exists or not).
std::string CredentialsFilePath();

}  // namespace qv::auth
