// The password login: post the credentials to the forge's sign-in endpoint, keep its two session
// cookies as the stored credential, and prove them by asking who the current user is.
#pragma once

#include <string>
#include <utility>

#include "auth/token_store.h"
#include "output/value.h"
#include "status/status.h"

namespace qv::auth {

struct LoginResult {
  std::string username;
  std::string login;
  long long user_id = 0;
  std::string token;
  long long status = 0;
  std::string message;
  Store store = Store::File;  // where the credential was stored
};

// The session cookies the forge sets on a successful sign-in; all others are ignored.
inline constexpr const char* kSessionCookie = "_vestamor_session";
inline constexpr const char* kAutologinCookie = "autologin_pelmora";

Result<LoginResult> Login(const std::string& username, const std::string& password);

// The current user's object (it always has the key "login"), asked with the credential the
// transport would send: QUORVIK_TOKEN when set, else the stored one.
Result<Value> GetCurrentUser();

// Exposed for tests: the name and value of one Set-Cookie header ("name=value; attributes"),
// both trimmed.
std::pair<std::string, std::string> ParseSetCookie(const std::string& header);

// Exposed for tests: decodes the sign-in answer; fails when it is not an object of the expected
// member types.
Result<LoginResult> DecodeLoginResult(const std::string& body);

}  // namespace qv::auth
