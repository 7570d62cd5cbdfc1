#include "auth/transport.h"

#include "auth/token_store.h"
#include "platform/env.h"
#include "transfer/weburl.h"
#include "util/redact.h"

namespace qv::auth {

namespace {

constexpr int kMaxRedirects = 10;

bool sameOrigin(const std::string& a, const std::string& b) {
  std::optional<transfer::Origin> oa = transfer::OriginOf(a);
  std::optional<transfer::Origin> ob = transfer::OriginOf(b);
  return oa && ob && *oa == *ob;
}

bool isFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Defence in depth: no text that leaves the transport carries the credential, nor a URL's
// userinfo password, also when the address is that of a hop a redirect led to (which may carry
// the access_token query the hook added).
Error redacted(Error error) {
  error.message = util::redact::Redact(error.message);
  return error;
}

// The stored credential. libsecret's calls are not made for two threads at once, and redaction
// (RememberCredentials) may ask on one worker of a concurrent run while the run's lookup asks on
// another: one at a time.
Result<StoredCredential> loadStored() {
  static std::mutex lookup;
  std::lock_guard<std::mutex> lock(lookup);
  return LoadCredential();
}

constexpr const char kRefusalStart[] = "the stored credential is for ";

}  // namespace

std::string CredentialOrigin(const std::string& base_url) {
  std::optional<transfer::Origin> origin = transfer::OriginOf(base_url);
  return origin ? transfer::OriginText(*origin) : "";
}

Credential FindCredential() {
  Credential credential{platform::GetEnv("QUORVIK_TOKEN"), ""};
  if (credential.secret.empty()) {
    if (Result<StoredCredential> stored = loadStored()) {
      credential = {std::move(stored->secret), std::move(stored->origin)};
    }
  }
  util::redact::RememberSecret(credential.secret);
  return credential;
}

void RememberCredentials() {
  util::redact::RememberSecret(platform::GetEnv("QUORVIK_TOKEN"));
  if (Result<StoredCredential> stored = loadStored()) util::redact::RememberSecret(stored->secret);
}

const Credential& SharedCredential::Get() {
  std::call_once(once_, [this] { value_ = FindCredential(); });
  return value_;
}

std::optional<Error> CredentialRefusal(const Credential& credential, const std::string& url,
                                       const std::string& base_url) {
  if (credential.secret.empty() || credential.origin.empty()) return std::nullopt;
  if (!sameOrigin(url, base_url) || sameOrigin(url, credential.origin)) return std::nullopt;
  std::optional<transfer::Origin> asked = transfer::OriginOf(url);
  return Fail(kRefusalStart + credential.origin + "; log in to " +
              (asked ? transfer::OriginText(*asked) : url) +
              " with quorvik-cli auth login, or choose its profile with --profile");
}

bool IsCredentialRefusal(const Error& error) {
  return !error.api && error.message.starts_with(kRefusalStart);
}

transfer::http::Request ApplyHook(const transfer::http::Request& req, const std::string& credential,
                                  const std::string& base_url) {
  transfer::http::Request out = req;
  if (!credential.empty() && sameOrigin(out.url.written, base_url)) {
    if (credential.rfind(kCookiePrefix, 0) == 0) {
      std::string pairs = credential.substr(sizeof(kCookiePrefix) - 1);
      std::string existing = transfer::http::GetHeader(out.headers, "Cookie");
      transfer::http::SetHeader(out.headers, "Cookie",
                                existing.empty() ? pairs : existing + "; " + pairs);
    } else {
      // The token replaces any access_token pair; a query written into the address joins the
      // pairs (malformed ones dropped, as a lenient query parser does), so that the whole query
      // goes out encoded in one form.
      transfer::URLParts parts = transfer::SplitURL(out.url.written);
      transfer::Query query;
      (void)transfer::ParseQuery(parts.query, query);
      for (auto& [key, values] : out.url.pairs) {
        std::vector<std::string>& kept = query[key];
        kept.insert(kept.end(), values.begin(), values.end());
      }
      query["access_token"] = {credential};
      out.url.written = parts.head + parts.fragment;
      out.url.pairs = std::move(query);
    }
  }
  if (out.body && transfer::http::GetHeader(out.headers, "Content-Type").empty()) {
    transfer::http::SetHeader(out.headers, "Content-Type", "application/json");
  }
  transfer::http::SetHeader(out.headers, "Accept", "application/json");
  return out;
}

HTTPClient::HTTPClient(std::string base_url) : base_url_(std::move(base_url)) {}

Result<transfer::http::Response> HTTPClient::Do(const transfer::http::Request& req) {
  return run(req, nullptr);
}

Result<transfer::http::Response> HTTPClient::Stream(const transfer::http::Request& req,
                                                    const transfer::http::StreamSink& sink) {
  return run(req, &sink);
}

Result<transfer::http::Response> HTTPClient::run(const transfer::http::Request& req,
                                                 const transfer::http::StreamSink* sink) {
  transfer::http::Request hop = req;
  for (int redirects = 0;; redirects++) {
    // The address of every hop is checked at the wire (Session), whose cause the error names.
    Credential credential = shared_ ? shared_->Get() : FindCredential();
    if (std::optional<Error> refused = CredentialRefusal(credential, hop.url.written, base_url_)) {
      return *refused;
    }
    transfer::http::Request wire = ApplyHook(hop, credential.secret, base_url_);

    Result<transfer::http::Response> answer = Error{};
    if (sink) {
      // Redirect answers are consumed here; only the final answer reaches the caller's sink.
      bool passOn = false;
      transfer::http::StreamSink filter;
      filter.on_head = [&](int status, const transfer::http::Headers& headers,
                           std::optional<uint64_t> length) -> Status {
        passOn = !(isFollowedRedirect(status) &&
                   !transfer::http::GetHeader(headers, "Location").empty());
        if (passOn && sink->on_head) return sink->on_head(status, headers, length);
        return {};
      };
      filter.on_chunk = [&](std::string_view chunk) -> Status {
        if (passOn && sink->on_chunk) return sink->on_chunk(chunk);
        return {};
      };
      answer = session_.Stream(wire, filter);
      if (!answer && passOn) return answer;  // the caller's sink failed: its error, unchanged
    } else {
      answer = session_.Send(wire);
    }
    if (!answer) {
      return redacted(
          transfer::http::RequestError(req.method, hop.url.Text(), answer.error().message));
    }
    if (answer->read_error) answer->read_error = util::redact::Redact(*answer->read_error);

    std::string location = transfer::http::GetHeader(answer->headers, "Location");
    if (!isFollowedRedirect(answer->status) || location.empty()) return answer;

    std::string next = transfer::ResolveReference(hop.url.Text(), location);
    if (redirects + 1 >= kMaxRedirects) {
      return redacted(transfer::http::RequestError(
          req.method, next, "stopped after " + std::to_string(kMaxRedirects) + " redirects"));
    }
    // A body never follows a 307 or 308 to another origin, as the login already refuses it: it
    // was meant for the server that was asked.
    bool keepsBody = answer->status == 307 || answer->status == 308;
    if (keepsBody && hop.body && !sameOrigin(next, hop.url.written)) {
      return redacted(transfer::http::RequestError(
          req.method, hop.url.Text(),
          "redirect to another origin refused: the request body stays here"));
    }
    if (answer->status == 301 || answer->status == 302 || answer->status == 303) {
      if (hop.method != "GET" && hop.method != "HEAD") hop.method = "GET";
      if (hop.body) transfer::http::RemoveHeader(hop.headers, "Content-Type");
      hop.body.reset();
    }
    if (!sameOrigin(next, req.url.written)) {
      transfer::http::RemoveHeader(hop.headers, "Cookie");
      transfer::http::RemoveHeader(hop.headers, "Authorization");
    }
    // A server may send us on with the query of the request it got, credential included; a hop
    // to another origin goes without it (the hook adds it again on a hop back).
    if (!sameOrigin(next, hop.url.written)) next = transfer::WithoutQueryKey(next, "access_token");
    hop.url = next;
  }
}

}  // namespace qv::auth
