// The Credential Manager side of the keyring: one generic credential per (service, account),
// named "service:account", its blob the secret's bytes. A secret above the Credential Manager's
// size limit (2,560 bytes) is refused here, so the credential store falls back to its file.
#include "platform/keyring.h"

#include <windows.h>
// This needs the types of <windows.h>.
#include <wincred.h>

#include "win32/unicode.h"

namespace qv::platform::keyring {

namespace {

std::wstring targetName(const std::string& service, const std::string& account) {
  return win32::Widen(service + ":" + account);
}

Error unavailable() { return Fail("keyring: unavailable"); }

}  // namespace

Status Set(const std::string& service, const std::string& account, const std::string& secret) {
  std::wstring target = targetName(service, account);
  if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
    // Too large for the Credential Manager: the file takes it, and an older entry must not
    // outlive it there, or reading would find that one first.
    CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
    return unavailable();
  }
  std::wstring user = win32::Widen(account);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
  credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()));
  // This machine only: the token does not roam with the user's profile.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!CredWriteW(&credential, 0)) return unavailable();
  return {};
}

Result<std::string> Get(const std::string& service, const std::string& account) {
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(targetName(service, account).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    if (GetLastError() == ERROR_NOT_FOUND) return Fail(kNotFound);
    return unavailable();
  }
  std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                     credential->CredentialBlobSize);
  CredFree(credential);
  return secret;
}

Status Delete(const std::string& service, const std::string& account) {
  if (!CredDeleteW(targetName(service, account).c_str(), CRED_TYPE_GENERIC, 0)) {
    if (GetLastError() == ERROR_NOT_FOUND) return Fail(kNotFound);
    return unavailable();
  }
  return {};
}

}  // namespace qv::platform::keyring
