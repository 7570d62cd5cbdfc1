// The one stored credential: the keyring entry ("quorvik-cli", "default") when the keyring works,
// else the owner-only file ~/.config/quorvik-cli/credentials. Keyring failures are never
// reported; the errors callers see are those of the file. Deleting removes it from both, so
// that an older copy in the file never comes back as the credential after a logout.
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
  return util::fileio::JoinPath({util::fileio::HomeDir(), ".config", "quorvik-cli"});
}

std::string credentialPath() { return util::fileio::JoinPath({credentialDir(), "credentials"}); }

Status storeTokenFile(const std::string& token) {
  if (Status s = util::fileio::MakeDirs(credentialDir(), 0700); !s.ok()) return s;
  // Replaced as a whole and always 0600, also when an older file was readable by others.
  return util::fileio::WriteFileAtomic(credentialPath(), token);
}

Result<std::string> loadTokenFile() {
  return util::fileio::ReadRegularFile(credentialPath(), util::fileio::kSettingsFileLimit);
}

// Removes the file; a missing one is no failure. `removed` tells whether there was one.
Status deleteTokenFile(bool& removed) {
  platform::ErrorCode err = 0;
  Status s = util::fileio::RemoveFile(credentialPath(), &err);
  removed = s.ok();
  if (!s.ok() && util::fileio::IsNotFound(err)) return {};
  return s;
}

}  // namespace

Status StoreToken(const std::string& token) {
  if (keyring::Set(kService, kAccount, token).ok()) {
    // The keyring holds it now; an old copy in the file must not outlive it. A copy that cannot
    // be removed is left: the keyring entry comes first as long as it is there.
    bool removed = false;
    (void)deleteTokenFile(removed);
    return {};
  }
  return storeTokenFile(token);
}

Result<std::string> LoadToken() {
  auto stored = keyring::Get(kService, kAccount);
  if (stored) return stored;
  return loadTokenFile();
}

std::string CredentialsFilePath() { return credentialPath(); }

Status DeleteToken(bool* removed) {
  bool fromKeyring = keyring::Delete(kService, kAccount).ok();
  bool fromFile = false;
  if (Status s = deleteTokenFile(fromFile); !s.ok()) return s;
  if (removed) *removed = fromKeyring || fromFile;
  return {};
}

}  // namespace qv::auth
