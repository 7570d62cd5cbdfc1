// The one stored credential: the keyring entry ("quorvik-cli", "default") when the keyring works,
// else the owner-only file ~/.config/quorvik-cli/credentials. Keyring failures are never
// reported; the errors callers see are those of the file.
#include "auth/token_store.h"

#include "platform/keyring.h"
#include "util/file_io.h"

namespace qv::auth {

namespace keyring = platform::keyring;

namespace {

constexpr const char* kService = "quorvik-cli";
constexpr const char* kAccount = "default";

// Under the home directory even when QUORVIK_CONFIG_DIR moves the configuration elsewhere.
std::string credentialDir() {
  return fileio::JoinPath({fileio::HomeDir(), ".config", "quorvik-cli"});
}

std::string credentialPath() { return fileio::JoinPath({credentialDir(), "credentials"}); }

Status storeTokenFile(const std::string& token) {
  if (Status s = fileio::MakeDirs(credentialDir(), 0700)) return s;
  // Replaced as a whole and always 0600, also when an older file was readable by others.
  return fileio::WriteFileAtomic(credentialPath(), token);
}

Result<std::string> loadTokenFile() { return fileio::ReadFile(credentialPath()); }

Status deleteTokenFile() { return fileio::RemoveFile(credentialPath()); }

}  // namespace

Status StoreToken(const std::string& token) {
  if (!keyring::Set(kService, kAccount, token)) return {};
  return storeTokenFile(token);
}

Result<std::string> LoadToken() {
  auto stored = keyring::Get(kService, kAccount);
  if (stored) return stored;
  return loadTokenFile();
}

Status DeleteToken() {
  if (!keyring::Delete(kService, kAccount)) return {};
  return deleteTokenFile();
}

}  // namespace qv::auth
