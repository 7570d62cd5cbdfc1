// A stand-in forge for tests: an HTTP or HTTPS server on 127.0.0.1 and a free port that records
// every request and answers from a per-test script.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace forge {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string path;   // raw path as received, without the query
  std::string query;  // raw query as received (order kept), without "?"
  Headers headers;
  std::string body;
  int remote_port = 0;  // the client's port: equal across requests on one kept-alive connection
  bool rate_limited = false;  // answered 429 by the pacing's rate limit (see Pacing)
  // The first header of that name (case-insensitive), or "".
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

struct Response {
  int status = 200;
  Headers headers;  // e.g. {"Set-Cookie", "a=b"}, {"Location", "/x"}
  std::string body;
  std::string content_type = "application/json";
  int delay_ms = 0;           // wait before answering
  bool cut_short = false;     // announce the full Content-Length, send only half the body, close
  int pause_midway_ms = 0;    // send half the body, wait this long, then send the rest
  bool never_answer = false;  // accept the request and never answer
};

// How the forge paces its answers, so that tests and benchmarks can play a distant, busy forge
// on loopback.
struct Pacing {
  int delay_ms = 0;  // every answer (a rate limit's too) waits this long before it leaves
  // > 0: once more than this many requests arrived within one second (counted from the first
  // request of that second), the others are answered 429 with a Retry-After of the seconds left
  // of that second, rounded up, and reach no route or handler.
  int rate_limit = 0;
};

// Shorthand for a JSON answer.
Response Json(std::string body, int status = 200);

class Forge {
 public:
  enum class Scheme { Http, Https };
  explicit Forge(Scheme scheme = Scheme::Http);
  ~Forge();
  Forge(const Forge&) = delete;
  Forge& operator=(const Forge&) = delete;

  // Scheme, host and port: "http://127.0.0.1:PORT".
  std::string Origin() const;
  // Origin + "/api": what a test puts in base_url.
  std::string BaseURL() const { return Origin() + "/api"; }
  int Port() const;
  // For HTTPS: the PEM file of the test CA that signed the server certificate.
  std::string CAFile() const;

  // Answers the request whose method and raw path match exactly; later calls for the same
  // method and path replace earlier ones. Unmatched requests get the default answer
  // (404 with the body "Not Found" unless changed).
  void On(const std::string& method, const std::string& path, Response r);
  // A sequence of answers for the same route, one per request; the last repeats.
  void OnSequence(const std::string& method, const std::string& path, std::vector<Response> rs);
  void SetDefault(Response r);
  // Full control: called for every request that no On() route matches.
  void SetHandler(std::function<Response(const Request&)> handler);
  // Serves files below `dir` under the URL prefix (for git's dumb HTTP protocol, assets).
  void ServeDirectory(const std::string& url_prefix, const std::string& dir);
  void SetPacing(Pacing pacing);

  std::vector<Request> Requests() const;
  void ClearRequests();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace forge
