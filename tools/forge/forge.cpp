#include "forge/forge.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace forge {

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter since tolower is undefined for negative char values.
bool equalsIgnoreCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// ---- test certificates ----

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("forge: key generation failed");
  return key;
}

// Builds one extension from OpenSSL's textual syntax, for example "critical,CA:TRUE". For a
// self-signed certificate the issuer is the certificate itself.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("forge: bad certificate extension");
  // X509_add_ext stores a copy, -1 meaning at the end, so the extension made here still has to be
  // freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Makes a certificate valid from an hour ago, which tolerates small clock differences, until seven
// days ahead. A null issuer makes it self-signed: its own name becomes the issuer name and its own
// key signs. The caller owns the result and keeps its own reference to the key.
X509* newCert(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial,
              bool isCA) {
  X509* cert = X509_new();
  // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Forge Test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (isCA) {
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  }
  // "hash" is computed from the certificate's public key, which therefore has to be set before
  // this point.
  addExtension(cert, signer, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers all fields and extensions; a later change
  // would invalidate it.
  if (!X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256())) {
    throw std::runtime_error("forge: certificate signing failed");
  }
  return cert;
}

// One CA and one server certificate per test process, written to a private temporary directory
// that is removed at exit.
struct TestPKI {
  EVP_PKEY* caKey = nullptr;
  X509* caCert = nullptr;
  EVP_PKEY* serverKey = nullptr;
  X509* serverCert = nullptr;
  std::string dir;
  std::string caFile;

  // The CA comes first, as the server certificate needs its name and key. Only the CA certificate
  // is written to disk; the keys stay in memory.
  TestPKI() {
    caKey = newKey();
    caCert = newCert("Forge Test CA", caKey, nullptr, nullptr, 1, true);
    serverKey = newKey();
    serverCert = newCert("127.0.0.1", serverKey, caCert, caKey, 2, false);
    std::string tmpl = (std::filesystem::temp_directory_path() / "forge-pki-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl holds the real directory name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("forge: mkdtemp failed");
    dir = tmpl;
    caFile = dir + "/ca.pem";
    FILE* f = std::fopen(caFile.c_str(), "w");
    if (!f) throw std::runtime_error("forge: cannot write the CA file");
    PEM_write_X509(f, caCert);
    std::fclose(f);
  }
  ~TestPKI() {
    // The error code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    X509_free(serverCert);
    EVP_PKEY_free(serverKey);
    X509_free(caCert);
    EVP_PKEY_free(caKey);
  }
  static TestPKI& Get() {
    // Built on the first call, with initialisation that is thread-safe in C++, so a process that
    // uses only plain HTTP forges never generates keys.
    static TestPKI pki;
    return pki;
  }
};

// ---- serving files ----

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass: "%2F" gives 2 * 16 + 15 = 47, a "/". An incomplete or non-hexadecimal
// escape such as "%2" or "%zz" is kept as it stands, and "+" is not turned into a space.
std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

struct Mount {
  std::string prefix;
  std::string dir;
};

// The first mount whose prefix matches decides the answer, even when that is 403 or 404; later
// mounts are not tried. An empty result means that no prefix matched and the caller should look
// further.
std::optional<Response> serveFile(const std::vector<Mount>& mounts, const std::string& rawPath) {
  for (const auto& m : mounts) {
    if (rawPath.compare(0, m.prefix.size(), m.prefix) != 0) continue;
    std::string rel = percentDecode(rawPath.substr(m.prefix.size()));
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    // Checked after decoding, so that "%2e%2e" is refused too. The test is a plain substring
    // search, so a file named "a..b" is refused as well.
    if (rel.find("..") != std::string::npos) return Response{.status = 403, .body = "Forbidden"};
    // Leading slashes had to go first: joining a path with an absolute one discards the left side,
    // here the mounted directory.
    std::filesystem::path file = std::filesystem::path(m.dir) / rel;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
      return Response{.status = 404, .body = "Not Found", .content_type = "text/plain"};
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return Response{.status = 200, .body = s.str(), .content_type = "application/octet-stream"};
  }
  return std::nullopt;
}

}  // namespace

// Returns the first match when a header is repeated. An absent header and an empty one both give
// "", so use HasHeader to tell them apart.
std::string Request::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoreCase(k, name)) return v;
  }
  return "";
}

bool Request::HasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

Response Json(std::string body, int status) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

constexpr size_t kServerThreads = 32;

// A list of answers given one per request, the last one repeating for good. The list must not be
// empty, which OnSequence ensures.
struct Route {
  std::vector<Response> answers;
  size_t next = 0;
};

struct Forge::Impl {
  Scheme scheme;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  // Guards the members below. It is not recursive, so code that holds it must not call a function
  // that locks it.
  mutable std::mutex mu;
  std::condition_variable stopping_cv;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Route> routes;
  Response fallback = Response{.status = 404, .body = "Not Found", .content_type = "text/plain"};
  std::function<Response(const Request&)> handler;
  std::vector<Mount> mounts;
  std::vector<Request> requests;
  Pacing pacing;
  std::chrono::steady_clock::time_point window_start;  // of the rate limit's current second
  // Zero means that no window is open, so the next limited request starts one.
  int window_count = 0;

  // With a rate limit: whether `req` is one too many for the current second, and if so the
  // answer. Called with `mu` held.
  std::optional<Response> rateLimit(Request& req) {
    if (pacing.rate_limit <= 0) return std::nullopt;
    auto now = std::chrono::steady_clock::now();
    // The window opens with a request and not on a clock second. With a limit of 2, the third
    // request within a second of the first is refused; refused ones count too, but do not extend
    // the window.
    if (window_count == 0 || now - window_start >= std::chrono::seconds(1)) {
      window_start = now;
      window_count = 0;
    }
    if (++window_count <= pacing.rate_limit) return std::nullopt;
    req.rate_limited = true;
    // The time left is above zero and at most a second, so rounding up gives 1, where truncation
    // would mostly tell the client to retry after 0 seconds.
    auto left =
        std::chrono::ceil<std::chrono::seconds>(window_start + std::chrono::seconds(1) - now);
    return Response{
        .status = 429,
        .headers = {{"Retry-After", std::to_string(std::max<long long>(1, left.count()))}},
        .body = "Too Many Requests",
        .content_type = "text/plain"};
  }

  // Adds the general delay to the response's own, for rate limit refusals too. The lock is taken
  // only after routeOrHandler has returned, since that function locks the same mutex.
  Response answerFor(Request& req) {
    Response r = routeOrHandler(req);
    std::lock_guard<std::mutex> lock(mu);
    r.delay_ms += pacing.delay_ms;
    return r;
  }

  Response routeOrHandler(Request& req) {
    std::function<Response(const Request&)> h;
    {
      std::lock_guard<std::mutex> lock(mu);
      std::optional<Response> limited = rateLimit(req);
      // Recorded after the rate limit check so that the stored copy carries the rate_limited flag.
      // Refused requests are recorded as well.
      requests.push_back(req);
      if (limited) return *limited;
      // Matches the exact method and the path without its query, still percent-encoded as the
      // client sent it.
      auto it = routes.find({req.method, req.path});
      if (it != routes.end()) {
        Route& route = it->second;
        // With two answers, next runs 0, 1, 2 and then stays at 2, while the index is capped at 1:
        // first answer, second answer, then the second again.
        Response r = route.answers[std::min(route.next, route.answers.size() - 1)];
        if (route.next < route.answers.size()) route.next++;
        return r;
      }
      if (auto file = serveFile(mounts, req.path)) return *file;
      if (!handler) return fallback;
      h = handler;
    }
    // Runs a copy of the handler without the lock, so it may call the forge's own methods, and a
    // slow handler does not hold up other requests. Several threads can be in the handler at once.
    return h(req);
  }

  // Waits up to `ms` milliseconds (forever when negative); returns early when the forge stops.
  void waitUnlessStopping(int ms) {
    // The wait releases the mutex, so other requests proceed meanwhile. The predicate covers
    // spurious wake-ups and a stop that was signalled before the wait began.
    std::unique_lock<std::mutex> lock(mu);
    if (ms < 0) {
      stopping_cv.wait(lock, [&] { return stopping; });
    } else {
      stopping_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
    }
  }

  void serve(const httplib::Request& hreq, httplib::Response& hres) {
    Request req;
    req.method = hreq.method;
    const std::string& target = hreq.target;
    size_t q = target.find('?');
    // For "/a?b=1" the path is "/a" and the query "b=1". Without a "?" q is npos and substr
    // returns the whole target.
    req.path = target.substr(0, q);
    req.query = q == std::string::npos ? "" : target.substr(q + 1);
    for (const auto& [k, v] : hreq.headers) {
      // httplib adds these for its own bookkeeping; they were not sent by the client.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") {
        continue;
      }
      req.headers.emplace_back(k, v);
    }
    req.body = hreq.body;
    req.remote_port = hreq.remote_port;

    Response r = answerFor(req);
    // Keeps a pool thread occupied until the forge is destroyed. The 503 merely lets the handler
    // return then. This takes precedence over delays and the other body effects.
    if (r.never_answer) {
      waitUnlessStopping(-1);
      hres.status = 503;
      return;
    }
    if (r.delay_ms > 0) waitUnlessStopping(r.delay_ms);

    hres.status = r.status;
    for (const auto& [k, v] : r.headers) hres.headers.emplace(k, v);
    if (r.cut_short) {
      // The provider runs after serve has returned and r is gone, so it shares ownership of a copy
      // of the body.
      auto body = std::make_shared<std::string>(r.body);
      // Announces the full length but delivers half: of 10 bytes, the first call sends 5 and the
      // next, at offset 5, returns false.
      hres.set_content_provider(body->size(), r.content_type,
                                [body](size_t offset, size_t, httplib::DataSink& sink) {
                                  size_t half = body->size() / 2;
                                  if (offset < half)
                                    sink.write(body->data() + offset, half - offset);
                                  return offset < half;
                                });
      // Once the half is out the provider reports failure and the server drops the connection.
      return;
    }
    if (r.pause_midway_ms > 0) {
      auto body = std::make_shared<std::string>(r.body);
      int pause = r.pause_midway_ms;
      hres.set_content_provider(
          body->size(), r.content_type,
          [this, body, pause](size_t offset, size_t, httplib::DataSink& sink) {
            size_t half = body->size() / 2;
            // The library calls again with the offset reached so far. For 10 bytes, the first call
            // sends 0 to 5; the second waits and then sends 5 to 10.
            if (offset == half) waitUnlessStopping(pause);
            size_t end = offset < half ? half : body->size();
            sink.write(body->data() + offset, end - offset);
            return true;
          });
      return;
    }
    if (!r.body.empty() || r.status != 204) hres.set_content(r.body, r.content_type);
  }
};

Forge::Forge(Scheme scheme) : impl_(std::make_unique<Impl>()) {
  impl_->scheme = scheme;
  if (scheme == Scheme::Https) {
    TestPKI& pki = TestPKI::Get();
    impl_->server = std::make_unique<httplib::SSLServer>(pki.serverCert, pki.serverKey);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& s = *impl_->server;
  Impl* impl = impl_.get();
  // Captures the raw Impl pointer, which stays valid because the destructor joins the server
  // thread before impl_ is released.
  auto h = [impl](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res); };
  s.Get(".*", h);
  s.Post(".*", h);
  s.Put(".*", h);
  s.Patch(".*", h);
  s.Delete(".*", h);
  s.Options(".*", h);
  // A kept-alive connection holds one of the pool's threads for its whole life: enough threads
  // for the sixteen workers of a --jobs run and others beside, so that no connection waits for
  // a thread while another one's answer is delayed.
  s.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // In seconds: an idle connection gives its pool thread back after this time.
  s.set_keep_alive_timeout(2);
  // Clients that keep one connection for many requests (batches, benchmarks) keep it for good.
  s.set_keep_alive_max_count(100000);
  // Headers and body leave in separate writes (separate TLS records); without this, Nagle's
  // algorithm and the client's delayed ACK add some 40 ms to every answer.
  s.set_tcp_nodelay(true);
  // The listening socket passes through the socket options on its way to bind and listen.
  std::vector<int> sockets;
  // This callback replaces the library's default one, so it has to apply the default options
  // itself.
  s.set_socket_options([&sockets](socket_t sock) {
    httplib::default_socket_options(sock);
    sockets.push_back(sock);
  });
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("forge: cannot bind to 127.0.0.1");
  // The library listens with a queue of five connections. Sixteen workers connecting at once
  // would overflow it, and a dropped connection attempt is only tried again a second later;
  // listening again with a longer queue lets all of them in at once.
  for (int sock : sockets) {
    int listening = 0;
    socklen_t size = sizeof listening;
    // A recorded socket need not be the one that ended up listening, for instance if its bind
    // failed, so each is asked first.
    if (getsockopt(sock, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) {
      ::listen(sock, SOMAXCONN);
    }
  }
  // The recording callback refers to the local vector, so it must be replaced before the
  // constructor returns.
  s.set_socket_options(httplib::default_socket_options);
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // stop() only reaches a server whose accept loop runs; wait for it so that a forge destroyed
  // right away shuts down cleanly.
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Waiting requests are released before the server is stopped; otherwise a never-answered one would
// hold its thread and the join would not finish. The flag is set under the mutex so that no waiter
// can miss the notification between checking and sleeping.
Forge::~Forge() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopping_cv.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string Forge::Origin() const {
  return std::string(impl_->scheme == Scheme::Https ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(impl_->port);
}

int Forge::Port() const { return impl_->port; }

// Empty for plain HTTP, without creating the certificates. The file is shared by the HTTPS forges
// of the process and outlives each of them.
std::string Forge::CAFile() const {
  return impl_->scheme == Scheme::Https ? TestPKI::Get().caFile : "";
}

void Forge::On(const std::string& method, const std::string& path, Response r) {
  OnSequence(method, path, {std::move(r)});
}

void Forge::OnSequence(const std::string& method, const std::string& path,
                       std::vector<Response> rs) {
  // An empty list would make size() - 1 wrap around when an answer is picked.
  if (rs.empty()) throw std::invalid_argument("forge: empty answer sequence");
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Replaces an earlier route for the same method and path and starts again at the first answer.
  impl_->routes[{method, path}] = Route{std::move(rs), 0};
}

// Used only while no handler is set, since a handler takes whatever routes and mounts leave over.
void Forge::SetDefault(Response r) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->fallback = std::move(r);
}

// An empty function removes the handler and brings the fallback back. Requests already running
// finish with their copy of the old one.
void Forge::SetHandler(std::function<Response(const Request&)> handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->handler = std::move(handler);
}

void Forge::SetPacing(Pacing pacing) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->pacing = pacing;
  // Makes the next request open a new window, so requests counted under the old pacing do not use
  // up the new limit.
  impl_->window_count = 0;
}

// Mounts are tried in the order they were added, so a longer prefix has to be registered before a
// shorter one that also matches.
void Forge::ServeDirectory(const std::string& url_prefix, const std::string& dir) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->mounts.push_back({url_prefix, dir});
}

// Returns a copy, in the order the requests were recorded, that later traffic does not change.
std::vector<Request> Forge::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

void Forge::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->requests.clear();
}

}  // namespace forge
