// The system keyring, reached only on first use: on Linux the Secret Service over the session
// bus, on Windows the Credential Manager (a generic credential). One secret per (service,
// account). Every failure, including an unreachable keyring and a
// missing entry, is an error; the texts stay internal to the credential store.
#pragma once

#include <string>

#include "status/status.h"

namespace qv::platform::keyring {

// The message of Get's and Delete's error when the keyring answered but holds no entry.
inline constexpr const char* kNotFound = "keyring: secret not found";

Status Set(const std::string& service, const std::string& account, const std::string& secret);
Result<std::string> Get(const std::string& service, const std::string& account);
Status Delete(const std::string& service, const std::string& account);

}  // namespace qv::platform::keyring
