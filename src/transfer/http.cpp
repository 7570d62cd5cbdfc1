#include "transfer/http.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/curl.h"
#include "platform/env.h"
#include "platform/errors.h"
#include "text/text.h"
#include "transfer/weburl.h"
#include "util/version.h"

namespace qv::transfer::http {

using platform::Curl;
using platform::CurlAPI;

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string env(const char* name) { return platform::GetEnv(name); }

std::string envEither(const char* upper, const char* lowerName) {
  std::string v = env(upper);
  return v.empty() ? env(lowerName) : v;
}

struct Options {
  const CurlAPI* api;
  CURL* curl;
  std::string capath;  // libcurl copies option strings; these need only outlive setopt
  std::string proxy;
  std::string noproxy;
};

void applyTrust(Options& o) {
  std::string file = env("SSL_CERT_FILE");
  std::string dir = env("SSL_CERT_DIR");
  const char* system = platform::HashedCertificateDirectory();
  if (!file.empty()) {
    o.api->easy_setopt(o.curl, CURLOPT_CAINFO, file.c_str());
  } else if (system) {
    o.api->easy_setopt(o.curl, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  }
  if (!dir.empty()) {
    // Directories beside the default trust: OpenSSL reads a ":"-separated list.
    o.capath = file.empty() && system ? dir + ":" + system : dir;
  } else if (system) {
    o.capath = system;
  }
  if (!o.capath.empty()) o.api->easy_setopt(o.curl, CURLOPT_CAPATH, o.capath.c_str());
  o.api->easy_setopt(o.curl, CURLOPT_SSL_VERIFYPEER, 1L);
  o.api->easy_setopt(o.curl, CURLOPT_SSL_VERIFYHOST, 2L);
}

// Proxies from HTTPS_PROXY / HTTP_PROXY (or their lower-case forms) by the request's scheme,
// NO_PROXY for exceptions, and never a proxy for loopback addresses.
void applyProxy(Options& o, const std::string& url) {
  std::optional<transfer::Origin> origin = transfer::OriginOf(url);
  std::string proxy;
  if (origin && !transfer::IsLoopbackHost(origin->host)) {
    proxy = origin->scheme == "https" ? envEither("HTTPS_PROXY", "https_proxy")
                                      : envEither("HTTP_PROXY", "http_proxy");
  }
  o.proxy = proxy;
  o.api->easy_setopt(o.curl, CURLOPT_PROXY, o.proxy.c_str());
  if (!proxy.empty()) {
    o.noproxy = envEither("NO_PROXY", "no_proxy");
    if (!o.noproxy.empty()) o.api->easy_setopt(o.curl, CURLOPT_NOPROXY, o.noproxy.c_str());
  }
}

void applyCommon(Options& o, const std::string& url) {
  o.api->easy_setopt(o.curl, CURLOPT_NOSIGNAL, 1L);
  o.api->easy_setopt(o.curl, CURLOPT_CONNECTTIMEOUT, 30L);
  o.api->easy_setopt(o.curl, CURLOPT_TCP_KEEPALIVE, 1L);
  o.api->easy_setopt(o.curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  const std::string agent = std::string("quorvik-cli/") + util::Version;
  o.api->easy_setopt(o.curl, CURLOPT_USERAGENT, agent.c_str());
  // Only HTTPS needs the trust store; plain HTTP skips even looking for it.
  if (url.rfind("https:", 0) == 0 || url.rfind("HTTPS:", 0) == 0) applyTrust(o);
  applyProxy(o, url);
}

// The request's headers as a curl list, with curl's own defaults switched off where the request
// does not set them.
curl_slist* headerList(const CurlAPI* api, const Request& req) {
  curl_slist* list = nullptr;
  for (const auto& [name, raw] : req.headers) {
    // A line break inside a value would start a header (or a request) of its own.
    std::string value = raw;
    for (char& c : value) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = api->slist_append(list, line.c_str());
  }
  if (!HasHeader(req.headers, "Accept")) list = api->slist_append(list, "Accept:");
  if (!HasHeader(req.headers, "Content-Type")) list = api->slist_append(list, "Content-Type:");
  list = api->slist_append(list, "Expect:");
  return list;
}

// Method and body. When curl follows redirects itself (`curlFollows`), a POST is made as curl's
// own POST so that curl turns it into a GET on 301/302/303, as the default policy does.
void applyMethod(const CurlAPI* api, CURL* curl, const Request& req, bool curlFollows) {
  const std::string& m = req.method;
  bool bodyMethod = m == "POST" || m == "PUT" || m == "PATCH";
  // A handle reused without a reset may still carry the previous request's method.
  api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  api->easy_setopt(curl, CURLOPT_NOBODY, 0L);
  if (req.body || bodyMethod) {
    // curl copies the bytes: the request record may not outlive this call.
    static const std::string kEmpty;
    const std::string& body = req.body ? *req.body : kEmpty;
    api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    api->easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.data());
    if (!(curlFollows && m == "POST")) api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m == "GET") {
    api->easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    api->easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
}

struct Exchange {
  Response resp;
  bool head_done = false;
  const StreamSink* sink = nullptr;
  bool sink_notified = false;
  std::optional<Error> sink_error;
  bool too_large = false;  // an answer read whole passed kMaxAnswerBytes: the transfer stopped
};

std::optional<uint64_t> contentLength(const Headers& headers) {
  std::string v = GetHeader(headers, "Content-Length");
  if (v.empty() || v.size() > 19) return std::nullopt;
  for (char c : v) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::stoull(v);
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t total = size * n;
  std::string_view line(data, total);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer begins (after a 1xx, or the next hop when curl follows redirects).
    ex->resp.headers.clear();
    size_t sp = line.find(' ');
    ex->resp.status =
        sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return total;
  }
  if (line.empty()) {
    if (ex->resp.status >= 200) ex->head_done = true;
    if (ex->resp.status >= 200 && !ex->sink) {
      std::optional<uint64_t> length = contentLength(ex->resp.headers);
      if (length && *length > kMaxAnswerBytes) {
        ex->too_large = true;  // refused at its head: not one byte of it is read
        return 0;
      }
      if (length) ex->resp.body.Reserve(*length);
    }
    if (ex->resp.status >= 200 && ex->sink && !ex->sink_notified) {
      // A session never follows redirects, so the first final head is the answer's.
      ex->sink_notified = true;
      if (ex->sink->on_head) {
        Status st =
            ex->sink->on_head(ex->resp.status, ex->resp.headers, contentLength(ex->resp.headers));
        if (!st.ok()) {
          ex->sink_error = st.error();
          return 0;
        }
      }
    }
    return total;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    ex->resp.headers.emplace_back(text::TrimASCIISpace(line.substr(0, colon)),
                                  text::TrimASCIISpace(line.substr(colon + 1)));
  }
  return total;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t total = size * n;
  if (ex->sink) {
    if (ex->sink->on_chunk) {
      Status st = ex->sink->on_chunk(std::string_view(data, total));
      if (!st.ok()) {
        ex->sink_error = st.error();
        return 0;
      }
    }
    return total;
  }
  if (ex->resp.body.size() + total > kMaxAnswerBytes) {
    ex->too_large = true;
    return 0;
  }
  ex->resp.body.Append(std::string_view(data, total));
  return total;
}

std::string lowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string causeOf(const CurlAPI* api, CURL* curl, CURLcode rc, const char* errbuf,
                    const std::string& url) {
  switch (rc) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return "unexpected EOF";
    case CURLE_TOO_MANY_REDIRECTS:
      return "stopped after 10 redirects";
    case CURLE_ABORTED_BY_CALLBACK:
      return kCancelled;
    case CURLE_COULDNT_CONNECT: {
      long osErrno = 0;
      api->easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
      std::optional<transfer::Origin> o = transfer::OriginOf(url);
      if (osErrno != 0 && o) {
        return "connect to " + o->host + " port " + std::to_string(o->port) + ": " +
               platform::ErrorText(static_cast<int>(osErrno));
      }
      break;
    }
    default:
      break;
  }
  std::string text = errbuf[0] ? errbuf : api->easy_strerror(rc);
  while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
  return lowerFirst(text);
}

// Drops the handle's pointers into one call's stack frame, so that nothing libcurl does later
// (closing connections at clean-up, ...) can reach them.
void detach(const CurlAPI* api, CURL* curl) {
  api->easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  api->easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  api->easy_setopt(curl, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
  api->easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
}

// Runs one prepared exchange and sorts the outcome into an answer, an answer whose body broke
// off, a sink's own error, or no answer.
Result<Response> perform(const CurlAPI* api, CURL* curl, Exchange& ex, const char* errbuf,
                         const std::string& url) {
  CURLcode rc = api->easy_perform(curl);
  if (ex.sink_error) return *ex.sink_error;
  if (ex.too_large) {
    ex.resp.body = Body();  // what came is of no use; give its memory back
    ex.resp.read_error = kAnswerTooLarge;
    return std::move(ex.resp);
  }
  if (rc == CURLE_OK) {
    long code = 0;
    api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code) ex.resp.status = static_cast<int>(code);
    return std::move(ex.resp);
  }
  std::string cause = causeOf(api, curl, rc, errbuf, url);
  // A head followed by a failure means the body broke off; failures to reach a server (which
  // can happen on a later hop when curl follows redirects) stay failures to get an answer.
  bool noAnswer = rc == CURLE_TOO_MANY_REDIRECTS || rc == CURLE_COULDNT_CONNECT ||
                  rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
                  rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_PEER_FAILED_VERIFICATION;
  if (ex.head_done && !noAnswer) {
    ex.resp.read_error = cause;
    return std::move(ex.resp);
  }
  return Fail(cause);
}

}  // namespace

Body::Body(std::string text) : size_(text.size()) {
  if (!text.empty()) pieces_.push_back(std::move(text));
}

void Body::Reserve(uint64_t length) {
  if (pieces_.empty()) pieces_.emplace_back();
  std::string& last = pieces_.back();
  last.reserve(static_cast<size_t>(std::min<uint64_t>(length, kPiece)));
}

void Body::Append(std::string_view bytes) {
  size_ += bytes.size();
  while (!bytes.empty()) {
    if (pieces_.empty() || pieces_.back().size() >= kPiece) {
      // A body past its first piece is a long one: each further piece is made whole at once.
      bool further = !pieces_.empty();
      pieces_.emplace_back();
      if (further) pieces_.back().reserve(kPiece);
    }
    std::string& last = pieces_.back();
    size_t n = std::min(bytes.size(), kPiece - last.size());
    last.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
}

std::string Body::Text() const {
  std::string text;
  text.reserve(size_);
  for (const std::string& piece : pieces_) text += piece;
  return text;
}

std::string Body::Prefix(size_t n) const {
  std::string text;
  for (const std::string& piece : pieces_) {
    if (text.size() >= n) break;
    text.append(piece, 0, n - text.size());
  }
  return text;
}

std::vector<std::string> Body::TakePieces() {
  std::vector<std::string> pieces = std::move(pieces_);
  pieces_.clear();
  size_ = 0;
  return pieces;
}

std::string GetHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoreCase(k, name)) return v;
  }
  return "";
}

bool HasHeader(const Headers& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (equalsIgnoreCase(h.first, name)) return true;
  }
  return false;
}

void RemoveHeader(Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

void SetHeader(Headers& headers, std::string_view name, std::string value) {
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (equalsIgnoreCase(it->first, name)) {
      it->second = std::move(value);
      std::erase_if(headers, [&, first = &*it](const auto& h) {
        return &h != first && equalsIgnoreCase(h.first, name);
      });
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

std::vector<std::string> GetHeaderValues(const Headers& headers, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (equalsIgnoreCase(k, name)) out.push_back(v);
  }
  return out;
}

std::string TitleCaseMethod(const std::string& method) {
  if (method.empty()) return "Get";
  std::string out = method;
  for (size_t i = 1; i < out.size(); i++) {
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  }
  return out;
}

Error RequestError(const std::string& method, const std::string& url, const std::string& cause) {
  return Fail(TitleCaseMethod(method) + " " + transfer::Quote(url) + ": " + cause);
}

Status EnsureCurlLoaded() { return Curl().status(); }

// ---- Session ----

namespace {

// libcurl's progress callback, called about once a second also while nothing arrives: a
// non-zero return stops the transfer with CURLE_ABORTED_BY_CALLBACK.
int stopWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// One request on a freshly reset handle: no redirects followed, the answer collected or handed
// to `sink`. While `*cancel` is true no request starts and one under way stops.
Result<Response> exchange(const CurlAPI* api, CURL* curl, const Request& req,
                          const StreamSink* sink, const std::atomic<bool>* cancel = nullptr) {
  if (cancel != nullptr && cancel->load()) return Fail(kCancelled);
  Options o{api, curl, {}, {}, {}};
  std::string url = req.url.Text();
  applyCommon(o, url);
  std::string wire = transfer::WireURL(url);
  api->easy_setopt(curl, CURLOPT_URL, wire.c_str());
  applyMethod(api, curl, req, false);
  curl_slist* headers = headerList(api, req);
  api->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  char errbuf[CURL_ERROR_SIZE] = {0};
  api->easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  Exchange ex;
  ex.sink = sink;
  api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  api->easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  api->easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
  if (cancel != nullptr) {
    api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stopWhenCancelled);
    api->easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  Result<Response> r = perform(api, curl, ex, errbuf, url);
  detach(api, curl);
  api->slist_free_all(headers);
  return r;
}

}  // namespace

struct Session::Impl {
  const CurlAPI* api = nullptr;
  CURL* curl = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  ~Impl() {
    if (curl) api->easy_cleanup(curl);
  }
  Status open() {
    if (curl) return {};
    Result<const CurlAPI*> loaded = Curl();
    if (!loaded) return loaded.error();
    api = *loaded;
    curl = api->easy_init();
    if (!curl) return Fail("cannot create a connection handle");
    return {};
  }
  Result<Response> run(const Request& req, const StreamSink* sink) {
    if (auto problem = transfer::SendableURLProblem(req.url.Text())) return Fail(*problem);
    if (Status st = open(); !st.ok()) return st.error();
    // Reset keeps the connection cache, so the next request reuses a kept-alive connection.
    api->easy_reset(curl);
    return exchange(api, curl, req, sink, cancel);
  }
};

Session::Session() : impl_(std::make_unique<Impl>()) {}
Session::~Session() = default;

Result<Response> Session::Send(const Request& req) { return impl_->run(req, nullptr); }

Result<Response> Session::Stream(const Request& req, const StreamSink& sink) {
  return impl_->run(req, &sink);
}

void Session::SetCancelFlag(const std::atomic<bool>* flag) { impl_->cancel = flag; }

// ---- CookieJarClient ----

struct CookieJarClient::Impl {
  const CurlAPI* api = nullptr;
  CURL* curl = nullptr;
  ~Impl() {
    if (curl) api->easy_cleanup(curl);
  }
};

CookieJarClient::CookieJarClient() : impl_(std::make_unique<Impl>()) {}
CookieJarClient::~CookieJarClient() = default;

Result<Response> CookieJarClient::Send(const Request& req) {
  Impl& im = *impl_;
  if (!im.curl) {
    Result<const CurlAPI*> loaded = Curl();
    if (!loaded) return RequestError(req.method, req.url.Text(), loaded.error().message);
    im.api = *loaded;
    im.curl = im.api->easy_init();
    if (!im.curl)
      return RequestError(req.method, req.url.Text(), "cannot create a connection handle");
  }
  // A reset forgets the previous call's method and body but keeps the cookies; an empty file
  // name switches the cookie engine (back) on without reading any file. Both happen once per
  // call: the hops below only change what differs from one request to the next.
  im.api->easy_reset(im.curl);
  im.api->easy_setopt(im.curl, CURLOPT_COOKIEFILE, "");
  // Redirects are followed here rather than by curl, so that a body (the login's password)
  // never follows a 307/308 to another origin. The cookie engine keeps what every hop set.
  Request hop = req;
  for (int redirects = 0;; redirects++) {
    Result<Response> r = sendOnce(hop);
    if (!r) return RequestError(req.method, req.url.Text(), r.error().message);
    int st = r->status;
    std::string location = GetHeader(r->headers, "Location");
    bool redirect = st == 301 || st == 302 || st == 303 || st == 307 || st == 308;
    if (!redirect || location.empty()) return r;
    if (redirects == 10)
      return RequestError(req.method, req.url.Text(), "stopped after 10 redirects");
    std::string next = transfer::ResolveReference(hop.url.Text(), location);
    bool keepBody = st == 307 || st == 308;
    if (keepBody && hop.body && transfer::OriginOf(next) != transfer::OriginOf(hop.url.Text())) {
      return RequestError(req.method, req.url.Text(),
                          "redirect to another origin refused: the request body stays here");
    }
    hop.url = next;
    if (!keepBody) {
      hop.method = "GET";
      hop.body.reset();
      RemoveHeader(hop.headers, "Content-Type");
    }
  }
}

Result<Response> CookieJarClient::sendOnce(const Request& req) {
  Impl& im = *impl_;
  if (auto problem = transfer::SendableURLProblem(req.url.Text())) return Fail(*problem);
  return exchange(im.api, im.curl, req, nullptr);
}

std::vector<Cookie> CookieJarClient::Cookies(const std::string& url) const {
  std::vector<Cookie> out;
  const Impl& im = *impl_;
  std::optional<transfer::Origin> origin = transfer::OriginOf(url);
  if (!im.curl || !origin) return out;
  std::string path = transfer::SplitURL(url).head;
  size_t hostStart = path.find("://");
  size_t slash = hostStart == std::string::npos ? std::string::npos : path.find('/', hostStart + 3);
  path = slash == std::string::npos ? "/" : path.substr(slash);

  curl_slist* list = nullptr;
  if (im.api->easy_getinfo(im.curl, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
  std::time_t now = std::time(nullptr);
  for (curl_slist* item = list; item; item = item->next) {
    // Netscape format: domain, include-subdomains, path, secure, expiry, name, value.
    std::vector<std::string> f;
    std::string_view line = item->data;
    size_t start = 0;
    while (f.size() < 6) {
      size_t tab = line.find('\t', start);
      if (tab == std::string_view::npos) break;
      f.emplace_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (f.size() < 6) continue;
    std::string value(line.substr(start));
    std::string domain = f[0];
    if (domain.rfind("#HttpOnly_", 0) == 0) domain = domain.substr(10);
    if (!domain.empty() && domain[0] == '.') domain = domain.substr(1);
    domain = text::ToLowerASCII(domain);
    bool subdomains = f[1] == "TRUE";
    const std::string& host = origin->host;
    bool domainOK =
        host == domain || (subdomains && host.size() > domain.size() &&
                           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                           host[host.size() - domain.size() - 1] == '.');
    const std::string& cpath = f[2];
    bool pathOK = path.rfind(cpath, 0) == 0 &&
                  (path.size() == cpath.size() || cpath.back() == '/' || path[cpath.size()] == '/');
    bool secureOK = f[3] != "TRUE" || origin->scheme == "https";
    long long expires = std::atoll(f[4].c_str());
    bool fresh = expires == 0 || expires > now;
    if (domainOK && pathOK && secureOK && fresh) out.push_back({f[5], value});
  }
  im.api->slist_free_all(list);
  return out;
}

}  // namespace qv::transfer::http
