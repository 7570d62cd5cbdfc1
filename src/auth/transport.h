// The authenticated transport: every API request passes through one request hook that puts the
// user's credential on a copy of the request, sets the JSON headers and hands it on; and the
// HTTP client that carries the hook, keeps one connection alive across requests and follows
// redirects itself, applying the hook again on every hop.
//
// The credential is attached only to requests whose scheme, host and port equal those of the
// configured base URL: a redirect to, or an absolute address on, any other origin goes out
// without it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "status/status.h"
#include "transfer/http.h"

namespace qv::auth {

// The cookie form of a stored credential starts with these seven bytes.
inline constexpr const char kCookiePrefix[] = "cookie:";

// The credential a request may carry.
struct Credential {
  std::string secret;  // empty: none
  // The origin the stored credential was made for, which alone it goes to; empty for
  // QUORVIK_TOKEN (the user's choice for this run) and for a credential stored before origins
  // were recorded, which go to the base URL's origin, whatever it is.
  std::string origin;
};

// The origin a credential made for `base_url` is recorded with (transfer::OriginText); "" when
// the address has none.
std::string CredentialOrigin(const std::string& base_url);

// QUORVIK_TOKEN when set and not empty, else the selected profile's stored credential; an empty
// secret when there is none or it cannot be loaded. Looked up afresh on every call.
Credential FindCredential();

// Why a request to `url` must not go out with `credential` when the base URL is `base_url`:
// it would carry the credential (it goes to the base URL's origin) and the credential was made
// for another origin. The text names both and how to go on; nullopt when it may go.
std::optional<Error> CredentialRefusal(const Credential& credential, const std::string& url,
                                       const std::string& base_url);
// Whether `error` is such a refusal (returned by HTTPClient before anything was sent), which
// callers pass on as it is rather than as a failed request.
bool IsCredentialRefusal(const Error& error);

// Remembers for redaction every credential the process may print: QUORVIK_TOKEN and the stored
// one of the selected profile, both when both are there. The program's start sets it as what
// redaction learns its secrets from (util::redact::LearnSecretsWith), so that a credential that
// reaches a message before any request looked it up (a file read by mistake, a value typed in the
// wrong flag) is hidden too; the keyring is then asked only by a process that redacts a text.
void RememberCredentials();

// One credential for all the requests of a run with several in flight (a batch with --jobs):
// looked up with FindCredential by the first request that needs it, and the same for every
// request after. The keyring is then asked once from one thread, rather than from several
// threads at once (libsecret's calls are not made for that) and once per request, which would
// make every request of the run wait for the lookups of the others.
class SharedCredential {
 public:
  const Credential& Get();

 private:
  std::once_flag once_;
  Credential value_;
};

// The hook: returns a changed copy of `req`, which itself stays as it was.
//  - `credential` (when not empty and `req` goes to `base_url`'s origin): a cookie credential
//    is appended to the Cookie header (joined by "; "); a token replaces `access_token` in the
//    query, which is then re-encoded form-style with sorted keys;
//  - Content-Type "application/json" when there is a body and no Content-Type;
//  - Accept "application/json", always.
transfer::http::Request ApplyHook(const transfer::http::Request& req, const std::string& credential,
                                  const std::string& base_url);

// The HTTP client of all API requests. Failures to get an answer read
// `Get "URL": cause` with the method in title case and the URL as the caller gave it (or, after
// a redirect, the address it led to), never with the credential.
class HTTPClient {
 public:
  explicit HTTPClient(std::string base_url);

  // Sends `req` and follows redirects (a hop that CredentialRefusal refuses ends the request
  // with that error before it is sent): 301/302/303 continue as GET without body, 307/308 keep
  // method and body, except that a 307/308 to another origin with a body is refused ("redirect
  // to another origin refused: the request body stays here"); the tenth redirect in a row fails
  // with "stopped after 10 redirects".
  // Cookie and Authorization headers of the caller do not follow a hop to another origin, nor
  // does an `access_token` query pair of the address the server sends the request to.
  Result<transfer::http::Response> Do(const transfer::http::Request& req);
  // As Do, but the final answer goes to `sink` (redirect answers do not); an error returned by
  // the sink comes back unchanged. The returned Response has an empty body.
  Result<transfer::http::Response> Stream(const transfer::http::Request& req,
                                          const transfer::http::StreamSink& sink);

  const std::string& base_url() const { return base_url_; }
  void SetBaseURL(std::string base_url) { base_url_ = std::move(base_url); }
  // From now on the credential of every request comes from `shared` instead of a lookup of its
  // own; null goes back to a lookup per request.
  void ShareCredential(std::shared_ptr<SharedCredential> shared) { shared_ = std::move(shared); }
  // See transfer::http::Session::SetCancelFlag.
  void SetCancelFlag(const std::atomic<bool>* flag) { session_.SetCancelFlag(flag); }

 private:
  Result<transfer::http::Response> run(const transfer::http::Request& req,
                                       const transfer::http::StreamSink* sink);
  std::string base_url_;
  std::shared_ptr<SharedCredential> shared_;
  transfer::http::Session session_;
};

}  // namespace qv::auth
