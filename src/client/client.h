// The API client: one call (method, path, body, query) becomes one request to the forge, and the
// answer becomes an Envelope or an error.
#pragma once

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output/envelope.h"
#include "output/value.h"
#include "status/status.h"
#include "transfer/http.h"
#include "transfer/weburl.h"

namespace qv::client {

class ConcurrentRun;

// What an answer becomes: for a failure status or an answer whose `status` names a forge error,
// that error; else the success envelope of its JSON object, with a Meta when it has
// `total_count` (or, when it holds no JSON object, of its text as a string). The body is taken
// out of `answer` as it is read, so that its text and the values made of it are never held
// whole at the same time.
Result<Envelope> EnvelopeOf(transfer::http::Response& answer);

class Client {
 public:
  // Loads the configuration for the base URL; its error is returned unchanged.
  static Result<Client> New();

  Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  std::string base_url;
  bool debug = false;
  std::FILE* debug_out = stdout;  // where the --debug lines go

  // Reads the configuration's base URL again; the connection is kept. Its error is returned
  // unchanged.
  Status Refresh();
  // While `*flag` is true (set from another thread), requests fail ("request cancelled") and one
  // under way is stopped; null for none.
  void SetCancelFlag(const std::atomic<bool>* flag);

  // `body` and `query` may be null (absent).
  Result<Envelope> Do(const std::string& method, const std::string& path, const Value* body,
                      const transfer::Query* query);
  // As Do, with extra request headers; the transport's Accept still replaces any given one.
  Result<Envelope> Do(const std::string& method, const std::string& path, const Value* body,
                      const transfer::Query* query, const transfer::http::Headers& headers);

  // GET of an absolute address (no ".json", no base URL, no debug lines) through the
  // authenticated transport, redirects followed; the final answer goes to `sink`. A failure to
  // get an answer reads `Get "URL": cause`; an error returned by the sink comes back unchanged;
  // a body that breaks off is reported in Response::read_error.
  Result<transfer::http::Response> Stream(const std::string& url,
                                          const transfer::http::StreamSink& sink);

  // Makes this client one of the clients of `run` (several requests in flight, --jobs): its
  // credential is the run's, looked up once for the whole run; its --debug lines are written
  // whole under the run's lock; and an answer 429 or 503 whose Retry-After asks for a wait of
  // at most 60 s is waited out and the request sent again, at most three times, each such
  // answer halving the run's limit (ConcurrentRun::RateLimited).
  void JoinConcurrentRun(std::shared_ptr<ConcurrentRun> run);
  // A new client for another worker of the same run: the same base URL and debug setting, a
  // connection of its own.
  Client NewWorker() const;
  // The run this client joined, or null.
  const std::shared_ptr<ConcurrentRun>& JoinedRun() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::client
