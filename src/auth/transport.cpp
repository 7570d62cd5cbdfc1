#include "auth/transport.h"

#include "auth/token_store.h"
#include "client/weburl.h"
#include "platform/env.h"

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

// Defence in depth: no text that leaves the transport carries the credential.
std::string redact(std::string text, const std::string& credential) {
  if (credential.empty()) return text;
  for (const std::string& secret : {credential, client::QueryEscape(credential)}) {
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

}  // namespace

std::string FindCredential() {
  std::string token = platform::GetEnv("QUORVIK_TOKEN");
  if (!token.empty()) return token;
  Result<std::string> stored = LoadToken();
  return stored ? *stored : std::string();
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
      return http::RequestError(req.method, hop.url, *problem);
    }
    std::string credential = FindCredential();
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
      return http::RequestError(req.method, hop.url, redact(answer.error().message, credential));
    }
    if (answer->read_error) answer->read_error = redact(*answer->read_error, credential);

    std::string location = http::GetHeader(answer->headers, "Location");
    if (!isFollowedRedirect(answer->status) || location.empty()) return answer;

    std::string next = client::ResolveReference(hop.url, location);
    if (redirects + 1 >= kMaxRedirects) {
      return http::RequestError(req.method, next,
                                "stopped after " + std::to_string(kMaxRedirects) + " redirects");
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
