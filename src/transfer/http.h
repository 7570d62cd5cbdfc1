// The one seam between the program and the network: plain request and answer records, and two
// ways of sending them on libcurl, which is loaded from libcurl.so.4 only when the first request
// goes out (so that commands which never send one start without it).
//
// Session sends exactly one exchange per call and follows no redirects; redirects and the
// credential are the business of the authenticated transport (auth/transport.h). CookieJarClient
// is the separate client of the password login: a fresh connection, its own cookie jar, redirects
// followed by the default policy.
//
// Both honour SSL_CERT_FILE and SSL_CERT_DIR, the proxy variables (HTTPS_PROXY, HTTP_PROXY,
// NO_PROXY and their lower-case forms; never for loopback hosts), use a 30 s connect time-out
// and no overall time-out. Certificates and host names are always verified.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "status/status.h"
#include "transfer/weburl.h"

namespace qv::transfer::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Header lookups are case-insensitive. Set replaces every header of that name by one.
std::string GetHeader(const Headers& headers, std::string_view name);
bool HasHeader(const Headers& headers, std::string_view name);
void SetHeader(Headers& headers, std::string_view name, std::string value);
void RemoveHeader(Headers& headers, std::string_view name);
std::vector<std::string> GetHeaderValues(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  Address url;  // absolute http or https URL
  Headers headers;
  std::optional<std::string> body;  // nullopt: no body at all
};

// An answer's body as it arrived: its bytes in pieces of at most kPiece, so that a reader can
// release what it has read (output::TakeJSONObject) rather than hold the text whole beside
// what it made of it.
class Body {
 public:
  static constexpr size_t kPiece = 1 << 20;

  Body() = default;
  Body(std::string text);  // NOLINT: a body of one piece, as a test or a caller writes it

  void Append(std::string_view bytes);
  // Room for an announced length, up to one piece.
  void Reserve(uint64_t length);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The whole text, and its first `n` bytes.
  std::string Text() const;
  std::string Prefix(size_t n) const;
  // The pieces, in order; the body is left empty.
  std::vector<std::string> TakePieces();

  friend bool operator==(const Body& body, std::string_view text) { return body.Text() == text; }

 private:
  std::vector<std::string> pieces_;
  size_t size_ = 0;
};

struct Response {
  int status = 0;
  Headers headers;  // of this answer only (not of interim 1xx answers or earlier hops)
  Body body;
  // Set when the answer's head arrived but its body could not be read to the end (the
  // connection closed early, ...): the cause, e.g. "unexpected EOF". `body` holds what came.
  std::optional<std::string> read_error;
};

// The most that an answer read whole (Send) may hold: far more than any API answer, and a bound
// on what a forge that never stops sending can make the program take. An answer beyond it ends
// with Response::read_error kAnswerTooLarge (at its head already when it announces such a
// length). Streamed answers (downloads) have no limit.
inline constexpr uint64_t kMaxAnswerBytes = 256ull << 20;
inline constexpr const char* kAnswerTooLarge = "the answer is larger than 256 MiB";

// Receives a streamed answer. `on_head` is called once, before any body byte, with the answer's
// status, headers and Content-Length when the answer announces one; `on_chunk` then gets the
// body in pieces. An error returned by either stops the transfer and is returned unchanged.
struct StreamSink {
  std::function<Status(int status, const Headers& headers, std::optional<uint64_t> length)> on_head;
  std::function<Status(std::string_view chunk)> on_chunk;
};

// Failures to get an answer read like "Get \"URL\": cause": the method in title case and the
// URL as given in the request (Go-style url.Error text). RequestError builds that text.
std::string TitleCaseMethod(const std::string& method);
Error RequestError(const std::string& method, const std::string& url, const std::string& cause);

// One reusable connection handle: consecutive requests to the same server share a kept-alive
// connection. Not for use from several threads at once.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends one request and reads the whole answer, up to kMaxAnswerBytes. A failure to get an
  // answer is an error whose message is the bare cause ("connection refused ...", also
  // "unsupported protocol scheme ..." for an address that cannot be sent); the caller adds
  // method and URL. Every exchange's address is checked here, at the wire.
  Result<Response> Send(const Request& req);
  // Sends one request and hands the answer to `sink`; the returned Response has an empty body.
  // A failure after the head arrived is reported in Response::read_error.
  Result<Response> Stream(const Request& req, const StreamSink& sink);
  // While `*flag` is true (set from another thread), Send and Stream fail at once with
  // kCancelled, and an exchange under way stops within about a second. Null: never cancelled.
  void SetCancelFlag(const std::atomic<bool>* flag);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

inline constexpr const char* kCancelled = "request cancelled";

// A cookie as kept by the jar.
struct Cookie {
  std::string name;
  std::string value;
};

// A client with its own cookie jar and the default redirect policy (at most 10 redirects;
// 301/302/303 continue as GET without body, 307/308 keep method and body), except that a body
// never follows a redirect to another origin: that hop is refused. For the login.
class CookieJarClient {
 public:
  CookieJarClient();
  ~CookieJarClient();
  CookieJarClient(const CookieJarClient&) = delete;
  CookieJarClient& operator=(const CookieJarClient&) = delete;

  // Sends the request, following redirects; returns the final answer, whose headers hold every
  // Set-Cookie header of that answer. Failures read "Post \"URL\": cause" (RequestError).
  Result<Response> Send(const Request& req);
  // The cookies the jar would send to `url` (domain, path, secure flag and expiry checked),
  // in the jar's order.
  std::vector<Cookie> Cookies(const std::string& url) const;

  struct Impl;

 private:
  Result<Response> sendOnce(const Request& req);
  std::unique_ptr<Impl> impl_;
};

// Loads libcurl if not yet loaded. Sending does it itself; exposed for diagnostics.
Status EnsureCurlLoaded();

}  // namespace qv::transfer::http
