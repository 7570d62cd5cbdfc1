// The stored credential of each profile: the system keyring when reachable, else an owner-only
// file; and beside it, the origin of the forge it was made for.
#pragma once

#include <string>
#include <vector>

#include "status/status.h"

namespace qv::auth {

enum class Store { Keyring, File };

struct StoredCredential {
  std::string secret;
  // The origin (transfer::OriginText) of the base URL the credential was made for, as recorded
  // when it was stored; empty for one stored before origins were recorded.
  std::string origin;
  Store store = Store::File;
};

// Stores `token` as the selected profile's credential, made for `origin`, and records the
// origin beside it (an empty one records none, and removes an older record). Into the keyring
// when it works, and then a copy left in the file by an earlier fallback is removed (it would
// otherwise come back as the credential once the keyring entry is gone); else into the file.
// Returns where the credential went. When the origin cannot be recorded, the credential just
// stored is removed again: a credential is never kept beside another one's origin.
Result<Store> StoreToken(const std::string& token, const std::string& origin);
// The credential of the selected profile, or of `profile` ("" for the default one): the keyring
// entry first, else the file. Fails when neither holds one (with the file's error), and when an
// origin is recorded but cannot be read.
Result<StoredCredential> LoadCredential();
Result<StoredCredential> LoadCredential(const std::string& profile);
// Removes the credential of the selected profile, or of `profile`, from both stores (the
// keyring entry and the file) with its recorded origin. Fails only when a file exists and
// cannot be removed. `removed`, when given, tells whether either store held one.
Status DeleteToken(bool* removed = nullptr);
Status DeleteToken(const std::string& profile, bool* removed);
// The path of the selected profile's fallback file (whether it exists or not):
// ~/.config/quorvik-cli/credentials, or ~/.config/quorvik-cli/profiles/NAME/credentials.
std::string CredentialsFilePath();
// The fallback files of every profile that may have one: the default one's and one per
// directory beneath ~/.config/quorvik-cli/profiles.
std::vector<std::string> AllCredentialsFilePaths();

}  // namespace qv::auth
