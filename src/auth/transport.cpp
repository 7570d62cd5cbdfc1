#include "auth/transport.h"

#include "auth/token_store.h"
#include "platform/env.h"
#include "transfer/weburl.h"
#include "util/redact.h"

namespace qv::auth {

namespace {

constexpr int kMaxRedirects = 10;

bool sameOrigin(const std::string& a, const std::string& b) {
  std::optional<client::Origin> oa = client::OriginOf(a);
  std::optional<client::Origin> ob = client::OriginOf(b);
  return oa && ob && *oa == *ob;
}

bool isFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Defence in depth: no text that leaves the transport carries the credential, nor a URL's
// userinfo password, also when the address is that of a hop a redirect led to (which may carry
// the access_token query the hook added).
Error redacted(Error error) {
  error.message = redact::Redact(error.message);
  return error;
}

}  // namespace

std::string FindCredential() {
  std::string credential = platform::GetEnv("QUORVIK_TOKEN");
  if (credential.empty()) {
    if (Result<std::string> stored = LoadToken()) credential = *stored;
  }
  redact::RememberSecret(credential);
  return credential;
}

const std::string& SharedCredential::Get() {
  std::call_once(once_, [this] { value_ = FindCredential(); });
  return value_;
}

http::Request ApplyHook(const http::Request& req, const std::string& credential,
                        const std::string& base_url) {
  http::Request out = req;
  if (!credential.empty() && sameOrigin(out.url, base_url)) {
    if (credential.rfind(kCookiePrefix, 0) == 0) {
      std::string pairs = credential.substr(sizeof(kCookiePrefix) - 1);
      std::string existing = http::GetHeader(out.headers, "Cookie");
      http::SetHeader(out.headers, "Cookie", existing.empty() ? pairs : existing + "; " + pairs);
    } else {
      client::URLParts parts = client::SplitURL(out.url);
      client::Query query;
      // Malformed pairs are dropped, as a lenient query parser does.
      (void)client::ParseQuery(parts.query, query);
      query["access_token"] = {credential};
      parts.query = client::EncodeQuery(query);
      parts.has_query = true;
      out.url = client::JoinURL(parts);
    }
  }
  if (out.body && http::GetHeader(out.headers, "Content-Type").empty()) {
    http::SetHeader(out.headers, "Content-Type", "application/json");
  }
  http::SetHeader(out.headers, "Accept", "application/json");
  return out;
}

HTTPClient::HTTPClient(std::string base_url) : base_url_(std::move(base_url)) {}

Result<http::Response> HTTPClient::Do(const http::Request& req) { return run(req, nullptr); }

Result<http::Response> HTTPClient::Stream(const http::Request& req, const http::StreamSink& sink) {
  return run(req, &sink);
}

Result<http::Response> HTTPClient::run(const http::Request& req, const http::StreamSink* sink) {
  http::Request hop = req;
  for (int redirects = 0;; redirects++) {
    if (std::optional<std::string> problem = client::SendableURLProblem(hop.url)) {
      return redacted(http::RequestError(req.method, hop.url, *problem));
    }
    std::string credential = shared_ ? shared_->Get() : FindCredential();
    http::Request wire = ApplyHook(hop, credential, base_url_);

    Result<http::Response> answer = Error{};
    if (sink) {
      // Redirect answers are consumed here; only the final answer reaches the caller's sink.
      bool passOn = false;
      http::StreamSink filter;
      filter.on_head = [&](int status, const http::Headers& headers,
                           std::optional<uint64_t> length) -> Status {
        passOn = !(isFollowedRedirect(status) && !http::GetHeader(headers, "Location").empty());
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
      return redacted(http::RequestError(req.method, hop.url, answer.error().message));
    }
    if (answer->read_error) answer->read_error = redact::Redact(*answer->read_error);

    std::string location = http::GetHeader(answer->headers, "Location");
    if (!isFollowedRedirect(answer->status) || location.empty()) return answer;

    std::string next = client::ResolveReference(hop.url, location);
    if (redirects + 1 >= kMaxRedirects) {
      return redacted(http::RequestError(
          req.method, next, "stopped after " + std::to_string(kMaxRedirects) + " redirects"));
    }
    // A body never follows a 307 or 308 to another origin, as the login already refuses it: it
    // was meant for the server that was asked.
    bool keepsBody = answer->status == 307 || answer->status == 308;
    if (keepsBody && hop.body && !sameOrigin(next, hop.url)) {
      return redacted(http::RequestError(
          req.method, hop.url, "redirect to another origin refused: the request body stays here"));
    }
    if (answer->status == 301 || answer->status == 302 || answer->status == 303) {
      if (hop.method != "GET" && hop.method != "HEAD") hop.method = "GET";
      if (hop.body) http::RemoveHeader(hop.headers, "Content-Type");
      hop.body.reset();
    }
    if (!sameOrigin(next, req.url)) {
      http::RemoveHeader(hop.headers, "Cookie");
      http::RemoveHeader(hop.headers, "Authorization");
    }
    hop.url = next;
  }
}

}  // namespace qv::auth
