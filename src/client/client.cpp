#include "client/client.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "auth/transport.h"
#include "client/concurrent_run.h"
#include "config/config.h"
#include "platform/terminal.h"
#include "text/text.h"
#include "transfer/retry_after.h"
#include "transfer/weburl.h"
#include "util/control_chars.h"
#include "util/redact.h"

namespace qv::client {

struct Client::Impl {
  auth::HTTPClient http{""};
  std::shared_ptr<ConcurrentRun> run;  // set for a client of a run with several requests in flight
  const std::atomic<bool>* cancel = nullptr;  // ends the requests while true; null for never
};

namespace {

constexpr size_t kDebugBodyBytes = 200;
// What a client of a concurrent run waits out: how often one request is sent again, and the
// longest wait it accepts.
constexpr int kMaxRetries = 3;
constexpr std::chrono::seconds kMaxRetryWait{60};

bool endsWithJSON(std::string_view s) {
  return s.size() >= 5 && s.compare(s.size() - 5, 5, ".json") == 0;
}

// Inserts ".json" before the path's own query part, unless it is already there.
std::string withJSONSuffix(const std::string& path) {
  // The suffix belongs to the path, so "/items?page=2" becomes "/items.json?page=2", while
  // "/items.json?page=2" stays as it is.
  size_t q = path.find('?');
  if (q == std::string::npos) return endsWithJSON(path) ? path : path + ".json";
  if (endsWithJSON(std::string_view(path).substr(0, q))) return path;
  std::string out = path;
  out.insert(q, ".json");
  return out;
}

bool isTokenChar(unsigned char c) {
  static const std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return std::isalnum(c) || kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> methodProblem(const std::string& method) {
  bool ok = !method.empty();
  for (char c : method) ok = ok && isTokenChar(static_cast<unsigned char>(c));
  if (ok) return std::nullopt;
  return "net/http: invalid method " + transfer::Quote(method);
}

// A "." or ".." segment would be removed when the address is resolved, so that a name taken
// from a flag, a list or a file could send the request, and the credential on it, to another
// path of the forge than the command means.
std::optional<std::string> dotSegmentProblem(const std::string& path) {
  if (!text::HasDotSegment(std::string_view(path).substr(0, path.find_first_of("?#")))) {
    return std::nullopt;
  }
  return "invalid request path " + transfer::Quote(path) +
         ": it may not hold \".\" or \"..\" segments";
}

// A number truncated toward zero, held within the range of a 64-bit integer.
int64_t truncated(double d) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(d)) return 0;
  // The bound is 2^63, one above the largest int64_t, which a double cannot hold exactly; hence >=
  // rather than >.
  if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// A trace line's address or forge text: no credential, no password of a base URL's userinfo,
// no control character that would act on the terminal.
std::string debugText(std::string_view text) {
  return util::ShowControls(util::redact::Redact(text));
}

int64_t numberOr0(const Value* v) { return v && v->IsNumber() ? truncated(v->AsNumber()) : 0; }

}  // namespace

Result<Envelope> EnvelopeOf(transfer::http::Response& resp) {
  if (resp.status >= 400) {
    // Forge text, printed as the error (or in the api command's failure envelope): it may echo
    // the request's address with the credential.
    std::string message = "HTTP " + std::to_string(resp.status) + ": " +
                          util::redact::Redact(text::TrimASCIISpace(resp.body.Text()));
    return Error::FromAPI(APIError{resp.status, resp.status, std::move(message)});
  }
  std::vector<std::string> pieces = resp.body.TakePieces();
  std::optional<Value> decoded = output::TakeJSONObject(pieces);
  if (!decoded) {
    std::string text;
    for (std::string& piece : pieces) {
      text += piece;
      std::string().swap(piece);
    }
    return output::SuccessEnvelope(Value::String(text), std::nullopt);
  }
  Value& obj = *decoded;
  if (const Value* status = obj.Find("status"); status && status->IsNumber()) {
    double s = status->AsNumber();
    if (s != 0 && s != 1 && s != 200) {
      const Value* message = obj.Find("message");
      int64_t code = truncated(s);
      return Error::FromAPI(APIError{
          code, code,
          message && message->IsString() ? util::redact::Redact(message->AsString()) : ""});
    }
  }
  if (const Value* data = obj.Find("data");
      data && data->IsString() && output::IsValidJSON(data->AsString())) {
    obj.Set("data", Value::RawJson(std::string(data->AsString())));
  }
  std::optional<Meta> meta;
  if (const Value* total = obj.Find("total_count")) {
    meta = Meta{};
    meta->total_count = numberOr0(total);
    meta->page = numberOr0(obj.Find("page"));
    meta->limit = numberOr0(obj.Find("limit"));
  }
  return output::SuccessEnvelope(std::move(obj), std::move(meta));
}

namespace {

// One --debug line, out at once: when the answer never comes and the user interrupts the
// command, the trace must already be in a pipe or file, not lost in the stdio buffer. The
// workers of a concurrent run write theirs under the run's lock, so that each line leaves whole.
void writeTrace(ConcurrentRun* run, std::FILE* out, const std::string& line) {
  std::unique_lock<std::mutex> lock;
  if (run) lock = std::unique_lock(run->TraceLock());
  platform::Write(out, line);
  std::fflush(out);
}

// The wait a rate-limited answer asks for, when it is one that this client waits out.
std::optional<std::chrono::seconds> retryWait(const transfer::http::Response& resp, int retries) {
  if (retries >= kMaxRetries || (resp.status != 429 && resp.status != 503)) return std::nullopt;
  std::string header = transfer::http::GetHeader(resp.headers, "Retry-After");
  if (header.empty()) return std::nullopt;
  auto wait = transfer::RetryAfterWait(header, std::chrono::system_clock::now());
  if (!wait || *wait > kMaxRetryWait) return std::nullopt;
  return wait;
}

}  // namespace

Client::Client() : impl_(std::make_unique<Impl>()) {}
// Moving leaves the source with a null impl_, so it must not send requests until it is assigned a
// new client.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::New() {
  Client c;
  if (Status st = c.Refresh(); !st.ok()) return st.error();
  return c;
}

Status Client::Refresh() {
  Result<config::Config> cfg = config::Load();
  if (!cfg) return cfg.error();
  base_url = cfg->base_url;
  return {};
}

void Client::SetCancelFlag(const std::atomic<bool>* flag) {
  impl_->cancel = flag;
  impl_->http.SetCancelFlag(flag);
}

Result<Envelope> Client::Do(const std::string& method, const std::string& path, const Value* body,
                            const transfer::Query* query) {
  return Do(method, path, body, query, {});
}

Result<Envelope> Client::Do(const std::string& method, const std::string& path, const Value* body,
                            const transfer::Query* query, const transfer::http::Headers& headers) {
  transfer::http::Request req;
  req.method = method;
  req.url = base_url + withJSONSuffix(path);
  if (query) req.url.pairs = *query;
  req.headers = headers;
  if (body) req.body = output::ToCompactJSON(*body);
  const std::string url = req.url.Text();
  if (auto problem = methodProblem(method)) return Fail(*problem);
  if (auto problem = dotSegmentProblem(path)) return Fail(*problem);
  if (auto problem = transfer::ParseURLProblem(url)) return Fail(*problem);

  impl_->http.SetBaseURL(base_url);
  ConcurrentRun* run = impl_->run.get();
  for (int retries = 0;; ++retries) {
    if (debug) writeTrace(run, debug_out, "\u2192 " + method + " " + debugText(url) + "\n");
    uint64_t generation = run ? run->Generation() : 0;
    Result<transfer::http::Response> resp = impl_->http.Do(req);
    if (!resp) {
      // A credential made for another forge stops the request before it is sent: said as it is.
      if (auth::IsCredentialRefusal(resp.error())) return resp.error();
      return Error::Wrap("request failed", resp.error());
    }
    if (resp->read_error) return Fail("failed to read response: " + *resp->read_error);
    if (debug) {
      writeTrace(run, debug_out,
                 "\u2190 " + std::to_string(resp->status) + " " +
                     debugText(resp->body.Prefix(kDebugBodyBytes)) + "\n");
    }
    if (run) {
      if (std::optional<std::chrono::seconds> wait = retryWait(*resp, retries)) {
        run->RateLimited(generation);
        std::this_thread::sleep_for(*wait);
        continue;
      }
    }
    return EnvelopeOf(*resp);
  }
}

void Client::JoinConcurrentRun(std::shared_ptr<ConcurrentRun> run) {
  impl_->http.ShareCredential(run ? run->Credential() : nullptr);
  impl_->run = std::move(run);
}

Client Client::NewWorker() const {
  Client worker;
  worker.base_url = base_url;
  worker.debug = debug;
  worker.debug_out = debug_out;
  worker.SetCancelFlag(impl_->cancel);
  worker.JoinConcurrentRun(impl_->run);
  return worker;
}

const std::shared_ptr<ConcurrentRun>& Client::JoinedRun() const { return impl_->run; }

Result<transfer::http::Response> Client::Stream(const std::string& url,
                                                const transfer::http::StreamSink& sink) {
  transfer::http::Request req;
  req.method = "GET";
  req.url = url;
  if (auto problem = transfer::ParseURLProblem(url)) return Fail(*problem);
  impl_->http.SetBaseURL(base_url);
  return impl_->http.Stream(req, sink);
}

}  // namespace qv::client
