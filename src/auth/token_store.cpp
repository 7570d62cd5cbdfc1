// The stored credential of a profile: the keyring entry ("quorvik-cli", account "default" or
// the profile's name) when the keyring works, else the owner-only file credentials in
// ~/.config/quorvik-cli (profiles/NAME/ below it for a named profile). Keyring failures are
// never reported; the errors callers see are those of the files. Deleting removes it from
// both, so that an older copy in the file never comes back as the credential after a logout.
//
// The origin it was made for lies beside it in credentials.origin, one line, in both cases: the
// keyring entry and the credentials file keep exactly the bytes of the credential.
#include "auth/token_store.h"

#include "config/profile.h"
#include "platform/keyring.h"
#include "text/text.h"
#include "util/file_io.h"

namespace qv::auth {

namespace keyring = platform::keyring;
namespace fileio = util::fileio;

namespace {

constexpr const char* kService = "quorvik-cli";

std::string account(const std::string& profile) { return config::ProfileLabel(profile); }

// Under the home directory even when QUORVIK_CONFIG_DIR moves the configuration elsewhere.
std::string credentialRoot() {
  return fileio::JoinPath({fileio::HomeDir(), ".config", "quorvik-cli"});
}

std::string credentialDir(const std::string& profile) {
  if (profile.empty()) return credentialRoot();
  return fileio::JoinPath({credentialRoot(), "profiles", profile});
}

std::string credentialPath(const std::string& profile) {
  return fileio::JoinPath({credentialDir(profile), "credentials"});
}

std::string originPath(const std::string& profile) {
  return fileio::JoinPath({credentialDir(profile), "credentials.origin"});
}

// Removes `path`; a missing one is no failure. `removed` tells whether there was one.
Status removeIfThere(const std::string& path, bool& removed) {
  platform::ErrorCode err = 0;
  Status s = fileio::RemoveFile(path, &err);
  removed = s.ok();
  if (!s.ok() && fileio::IsNotFound(err)) return {};
  return s;
}

Status recordOrigin(const std::string& profile, const std::string& origin) {
  bool removed = false;
  if (origin.empty()) return removeIfThere(originPath(profile), removed);
  if (Status s = fileio::MakeDirs(credentialDir(profile), 0700); !s.ok()) return s;
  return fileio::WriteFileAtomic(originPath(profile), origin + "\n");
}

// The recorded origin: "" when there is none.
Result<std::string> loadOrigin(const std::string& profile) {
  platform::ErrorCode err = 0;
  auto text = fileio::ReadRegularFile(originPath(profile), fileio::kSettingsFileLimit, &err);
  if (!text) {
    if (fileio::IsNotFound(err)) return std::string();
    return text.error();
  }
  return std::string(text::TrimASCIISpace(*text));
}

Result<Store> storeSecret(const std::string& profile, const std::string& token) {
  if (keyring::Set(kService, account(profile), token).ok()) {
    // The keyring holds it now; an old copy in the file must not outlive it. A copy that cannot
    // be removed is left: the keyring entry comes first as long as it is there.
    bool removed = false;
    (void)removeIfThere(credentialPath(profile), removed);
    return Store::Keyring;
  }
  if (Status s = fileio::MakeDirs(credentialDir(profile), 0700); !s.ok()) return s.error();
  // Replaced as a whole and always 0600, also when an older file was readable by others.
  if (Status s = fileio::WriteFileAtomic(credentialPath(profile), token); !s.ok()) {
    return s.error();
  }
  return Store::File;
}

}  // namespace

Result<Store> StoreToken(const std::string& token, const std::string& origin) {
  const std::string& profile = config::SelectedProfile();
  Result<Store> stored = storeSecret(profile, token);
  if (!stored) return stored;
  if (Status s = recordOrigin(profile, origin); !s.ok()) {
    (void)DeleteToken(profile, nullptr);
    return s.error();
  }
  return stored;
}

Result<StoredCredential> LoadCredential(const std::string& profile) {
  StoredCredential found;
  if (auto secret = keyring::Get(kService, account(profile))) {
    found.secret = std::move(*secret);
    found.store = Store::Keyring;
  } else {
    auto text = fileio::ReadRegularFile(credentialPath(profile), fileio::kSettingsFileLimit);
    if (!text) return text.error();
    found.secret = std::move(*text);
    found.store = Store::File;
  }
  auto origin = loadOrigin(profile);
  if (!origin) return origin.error();
  found.origin = std::move(*origin);
  return found;
}

Result<StoredCredential> LoadCredential() { return LoadCredential(config::SelectedProfile()); }

Status DeleteToken(const std::string& profile, bool* removed) {
  bool fromKeyring = keyring::Delete(kService, account(profile)).ok();
  bool fromFile = false;
  if (Status s = removeIfThere(credentialPath(profile), fromFile); !s.ok()) return s;
  bool recorded = false;
  if (Status s = removeIfThere(originPath(profile), recorded); !s.ok()) return s;
  if (!profile.empty()) (void)platform::RemoveEmptyDirectory(credentialDir(profile));
  if (removed) *removed = fromKeyring || fromFile;
  return {};
}

Status DeleteToken(bool* removed) { return DeleteToken(config::SelectedProfile(), removed); }

std::string CredentialsFilePath() { return credentialPath(config::SelectedProfile()); }

std::vector<std::string> AllCredentialsFilePaths() {
  std::vector<std::string> paths{credentialPath("")};
  std::vector<std::string> names;
  if (platform::DirectoryNames(fileio::JoinPath({credentialRoot(), "profiles"}), names) == 0) {
    for (const std::string& name : names) {
      paths.push_back(fileio::JoinPath({credentialRoot(), "profiles", name, "credentials"}));
    }
  }
  return paths;
}

}  // namespace qv::auth
