// The API client and its authenticated transport, seen from the wire: where the credential goes
// (and where it must not), redirects, kept-alive connections, transport failures, HTTPS with a
// test CA, and libcurl loaded only by commands that send requests. Also the stand-in forge's own
// behaviour that other tests rely on.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

// ---- the stand-in forge itself ----

TEST(ForgeSelf, RecordsRawRequestsAndFollowsItsScript) {
  forge::Forge f;
  // Answers are used in order, one per request, and are found by the path as sent, with %20 still
  // encoded.
  f.OnSequence(
      "POST", "/api/a%20b.json",
      {forge::Json(R"({"n":1})", 201),
       forge::Response{.status = 302, .headers = {{"Location", "/x"}, {"Set-Cookie", "k=v"}}}});
  // This client does not follow redirects unless told to, so the scripted 302 is seen as it is.
  httplib::Client c("127.0.0.1", f.Port());
  auto r1 = c.Post("/api/a%20b.json?z=1&a=%2F", {{"X-Test", "1"}}, "payload", "text/plain");
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->status, 201);
  EXPECT_EQ(r1->body, R"({"n":1})");
  for (int i = 0; i < 2; i++) {  // the last answer repeats
    auto r = c.Post("/api/a%20b.json", "", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "/x");
    EXPECT_EQ(r->get_header_value("Set-Cookie"), "k=v");
  }
  // With neither a default nor a handler set, an unscripted path gets a 404.
  auto miss = c.Get("/nothing");
  ASSERT_TRUE(miss);
  EXPECT_EQ(miss->status, 404);
  EXPECT_EQ(miss->body, "Not Found");

  auto reqs = f.Requests();
  // One POST, two more in the loop and the unscripted GET: unmatched requests are recorded too.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/api/a%20b.json");
  // Neither sorted nor decoded. The client tests below rely on this to see the exact query that
  // was sent.
  EXPECT_EQ(reqs[0].query, "z=1&a=%2F");
  EXPECT_EQ(reqs[0].body, "payload");
  // Sent as "X-Test": header names are looked up without regard to case.
  EXPECT_EQ(reqs[0].Header("x-test"), "1");
  // The client never sent this header, so the record must not contain it.
  EXPECT_FALSE(reqs[0].HasHeader("REMOTE_ADDR"));
  f.ClearRequests();
  EXPECT_TRUE(f.Requests().empty());
}

TEST(ForgeSelf, HandlerDirectoriesAndBrokenAnswers) {
  e2e::TempDir dir;
  e2e::WriteFile(dir.Join("repo.git/info/refs"), "abc\trefs/heads/main\n");
  forge::Forge f;
  // The rest of the path after the prefix is looked up below the directory, so
  // /git/repo.git/info/refs reads repo.git/info/refs.
  f.ServeDirectory("/git/", dir.path());
  // The handler gets what nothing else claims: /cut is answered by its script, and a missing file
  // under /git/ is a 404 and does not reach the handler.
  f.SetHandler(
      [](const forge::Request& r) { return forge::Json("{\"seen\":\"" + r.path + "\"}"); });
  f.On("GET", "/cut", forge::Response{.body = std::string(1000, 'x'), .cut_short = true});

  httplib::Client c("127.0.0.1", f.Port());
  auto file = c.Get("/git/repo.git/info/refs");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->body, "abc\trefs/heads/main\n");
  auto missing = c.Get("/git/repo.git/HEAD");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto handled = c.Get("/other");
  ASSERT_TRUE(handled);
  EXPECT_EQ(handled->body, R"({"seen":"/other"})");
  auto cut = c.Get("/cut");
  EXPECT_FALSE(cut);  // the client sees the connection close before the announced length
}

TEST(ForgeSelf, SilentAnswerEndsWithTheForge) {
  // Held by pointer so that the test can destroy the forge while the silent answer is still
  // pending.
  auto f = std::make_unique<forge::Forge>();
  f->On("GET", "/never", forge::Response{.never_answer = true});
  httplib::Client c("127.0.0.1", f->Port());
  // 0 seconds plus 200,000 microseconds: the client gives up after 200 ms instead of holding up
  // the test.
  c.set_read_timeout(0, 200 * 1000);
  EXPECT_FALSE(c.Get("/never"));
  // The request is recorded although it never gets an answer.
  EXPECT_EQ(f->Requests().size(), 1u);
  f.reset();  // must not wait for the silent answer
}

TEST(ForgeSelf, HttpsWithTheTestCA) {
  forge::Forge f(forge::Forge::Scheme::Https);
  // rfind with position 0 is a test for a prefix.
  EXPECT_EQ(f.Origin().rfind("https://127.0.0.1:", 0), 0u);
  f.On("GET", "/ok", forge::Json("{}"));
  httplib::SSLClient trusted("127.0.0.1", f.Port());
  trusted.set_ca_cert_path(f.CAFile().c_str());
  trusted.enable_server_certificate_verification(true);
  auto r = trusted.Get("/ok");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
}

// ---- the client over the wire ----

class ClientWire : public ::testing::Test {
 protected:
  // Sets no credential; tests that need one put it into env_ themselves.
  void SetUp() override { env_.SetBaseURL(forge_.BaseURL()); }
  e2e::ProcResult api(std::vector<std::string> args) {
    args.insert(args.begin(), "api");
    return env_.Run(args);
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(ClientWire, CredentialPlacement) {
  // Only a token changes the query: it is added as access_token and the parameters come out sorted
  // by name, so z=9&a=1 becomes a=1&access_token=...&z=9. With a cookie or no credential the query
  // keeps its order. The `cookie:` prefix is case-sensitive; "Cookie:sid=abcdef" is a token,
  // escaped as Cookie%3Asid%3Dabcdef.
  struct Case {
    std::string name;
    std::string env_token;  // QUORVIK_TOKEN; "" leaves it unset
    std::string stored;     // stored credential; "" stores none
    std::vector<std::string> extra;
    std::string query;   // raw query on the wire
    std::string cookie;  // Cookie header on the wire; "" for none
  } cases[] = {
      {"env token beats stored cookie",
       "tok-env-123456",
       "cookie:sid=stored-1",
       {"--query", "page=1&limit=20"},
       "access_token=tok-env-123456&limit=20&page=1",
       ""},
      {"stored cookie leaves the query alone",
       "",
       "cookie:sid=stored-1; auto=stored-2",
       {},
       "z=9&a=1",
       "sid=stored-1; auto=stored-2"},
      {"stored cookie joins a given cookie",
       "",
       "cookie:sid=stored-1; auto=stored-2",
       {"--header", "Cookie: own=0"},
       "z=9&a=1",
       "own=0; sid=stored-1; auto=stored-2"},
      {"stored token", "", "tok-stored-654321", {}, "a=1&access_token=tok-stored-654321&z=9", ""},
      {"capital prefix is a token",
       "Cookie:sid=abcdef",
       "",
       {},
       "a=1&access_token=Cookie%3Asid%3Dabcdef&z=9",
       ""},
      {"nothing at all", "", "", {}, "z=9&a=1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new environment per row, so that a credential stored for one row cannot serve the next.
    e2e::CliEnv env;
    env.SetBaseURL(forge_.BaseURL());
    if (!c.env_token.empty()) env.env["QUORVIK_TOKEN"] = c.env_token;
    if (!c.stored.empty()) {
      // Registers the text after the last "=", here "stored-2" of the two-part cookie. For a token
      // without "=", rfind gives npos, and npos + 1 wraps to 0, so the whole token is registered.
      e2e::RegisterSecret(c.stored.substr(c.stored.rfind('=') + 1));
      e2e::WriteFile(env.home() + "/.config/quorvik-cli/credentials", c.stored);
      chmod((env.home() + "/.config/quorvik-cli/credentials").c_str(), 0600);
    }
    forge_.ClearRequests();
    std::vector<std::string> args = {"api", "GET", "/x?z=9&a=1"};
    // The row that tests --query starts from a bare path, so everything in its expected query
    // comes from the flag and the token.
    if (!c.extra.empty() && c.extra[0] == "--query") args[2] = "/x";
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    e2e::ProcResult res = env.Run(args);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    auto reqs = forge_.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].query, c.query);
    // A missing header reads as "", which is how the rows say that no cookie is sent. A cookie
    // given by the caller comes before the stored one.
    EXPECT_EQ(reqs[0].Header("Cookie"), c.cookie);
    EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
    // None of these requests has a body, so none may announce a type for one.
    EXPECT_FALSE(reqs[0].HasHeader("Content-Type"));
  }
  // Registered secrets outlive this test's objects, so they are dropped for the tests that follow.
  e2e::ClearSecrets();
}

// A line break inside a header value would start a header of its own: a carriage return that a
// cookie credential holds reaches the forge as a blank (a --header value with one is refused).
TEST_F(ClientWire, LineBreaksInAHeaderValueGoOutAsBlanks) {
  env_.env["QUORVIK_TOKEN"] = "cookie:sid=abc\rdef";
  e2e::ProcResult res = api({"GET", "/x"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  auto reqs = forge_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Cookie"), "sid=abc def");
}

TEST_F(ClientWire, RedirectsKeepOrDropMethodAndBody) {
  // 307 and 308 repeat the method and the body; 301, 302 and 303 go on as a GET without a body,
  // whatever the first method was.
  struct Case {
    int status;
    std::string method;
    std::string next_method;
    bool keeps_body;
  } cases[] = {
      {307, "POST", "POST", true}, {308, "PATCH", "PATCH", true}, {302, "POST", "GET", false},
      {301, "PUT", "GET", false},  {303, "DELETE", "GET", false}, {302, "GET", "GET", false},
  };
  env_.env["QUORVIK_TOKEN"] = "tok-redirect-42";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    // The Location is relative: resolved against /api/from.json it leads to /api/to.json.
    forge_.On(c.method, "/api/from.json",
              forge::Response{.status = c.status, .headers = {{"Location", "to.json?via=1"}}});
    forge_.On(c.next_method, "/api/to.json", forge::Json(R"({"arrived":true})"));
    forge_.ClearRequests();
    e2e::ProcResult res = api({c.method, "/from", "--body", R"({"k":"v"})"});
    ASSERT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(json::parse(res.out)["data"], (json{{"arrived", true}}));
    auto reqs = forge_.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The token sits in the query the client sends, not in the Location, so the next hop has to
    // get it anew.
    EXPECT_EQ(reqs[0].query, "access_token=tok-redirect-42");
    EXPECT_EQ(reqs[1].method, c.next_method);
    EXPECT_EQ(reqs[1].path, "/api/to.json");
    // The hook runs again on the hop: the token and the JSON headers are back.
    EXPECT_EQ(reqs[1].query, "access_token=tok-redirect-42&via=1");
    EXPECT_EQ(reqs[1].Header("Accept"), "application/json");
    // Even the GET row sends a body at first, and it too must lose it on the hop.
    EXPECT_EQ(reqs[1].body, c.keeps_body ? R"({"k":"v"})" : "");
    EXPECT_EQ(reqs[1].HasHeader("Content-Type"), c.keeps_body);
    // One kept-alive connection carries both requests.
    EXPECT_EQ(reqs[0].remote_port, reqs[1].remote_port);
  }
}

// A body never follows a 307 or 308 to another origin, as the login already refused it: it was
// meant for the server that was asked, and may hold what only that server should see.
TEST_F(ClientWire, BodyNeverFollowsA307Or308ToAnotherOrigin) {
  forge::Forge other;
  other.SetDefault(forge::Json(R"({"other":true})"));
  env_.env["QUORVIK_TOKEN"] = "tok-redirect-other";
  const struct {
    int status;
    std::string method, shown;
  } cases[] = {{307, "POST", "Post"},
               {308, "PUT", "Put"},
               {307, "PATCH", "Patch"},
               {308, "DELETE", "Delete"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    forge_.On(c.method, "/api/away.json",
              forge::Response{.status = c.status,
                              .headers = {{"Location", other.Origin() + "/api/to.json"}}});
    e2e::ProcResult res = api({c.method, "/away", "--body", R"({"secret":"v"})"});
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, "request failed: " + c.shown + " \"" + forge_.BaseURL() +
                           "/away.json\": redirect to another origin refused: the request body "
                           "stays here\n");
    EXPECT_TRUE(other.Requests().empty());
  }
  // Without a body the hop is made (without the credential, as to any other origin).
  forge_.On(
      "GET", "/api/away.json",
      forge::Response{.status = 307, .headers = {{"Location", other.Origin() + "/api/to.json"}}});
  e2e::ProcResult res = api({"GET", "/away"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests()[0].query.find("access_token"), std::string::npos);
}

TEST_F(ClientWire, TenRedirectsInARowAreTooMany) {
  forge_.SetHandler([](const forge::Request& r) {
    // The client asks for /api/r0.json first, and stoi stops at the dot; the later paths come from
    // the Location and have no suffix.
    int n = std::stoi(r.path.substr(std::string("/api/r").size()));
    int last = std::stoi(r.query.substr(std::string("last=").size()));
    if (n == last) return forge::Json(R"({"hops":"done"})");
    return forge::Response{
        .status = 302, .headers = {{"Location", "/api/r" + std::to_string(n + 1) + "?" + r.query}}};
  });
  // Nine redirects are followed.
  e2e::ProcResult res = api({"GET", "/r0", "--query", "last=9"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  // r0 to r9 are ten requests joined by nine redirects.
  EXPECT_EQ(forge_.Requests().size(), 10u);

  forge_.ClearRequests();
  res = api({"GET", "/r0", "--query", "last=10"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out, "");
  // The URL named is the one that was not requested any more.
  EXPECT_EQ(res.err, "request failed: Get \"" + forge_.Origin() +
                         "/api/r10?last=10\": stopped after 10 redirects\n");
  // Again ten requests, r0 to r9; the tenth redirect, to r10, is refused without being followed.
  EXPECT_EQ(forge_.Requests().size(), 10u);
}

// A forge that sends the request on with its own query (an open redirect) used to hand the
// access_token the hook added to the other origin. The pair is dropped on a hop that changes
// origin, however its key is written; every other pair keeps its bytes.
TEST_F(ClientWire, RedirectToAnotherOriginCarriesNoAccessTokenInItsQuery) {
  const std::string token = "tok-open-redirect-31";
  env_.env["QUORVIK_TOKEN"] = token;
  forge::Forge other;
  other.SetDefault(forge::Json(R"({"other":true})"));
  const struct {
    std::string location;  // after "<other origin>/landing?", with {q} for the request's query
    std::string arrives;   // the query the other origin receives
  } cases[] = {
      {"{q}", "a=%2F&z=1"},
      {"keep=%7e1&access%5Ftoken=" + token + ";ACCESS_TOKEN=" + token + "&Access_Token#top",
       "keep=%7e1"},
      {"{q}&access_token=" + token, "a=%2F&z=1"},
      {"access_token=" + token, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    forge_.SetHandler([&](const forge::Request& r) {
      std::string location = c.location;
      if (size_t at = location.find("{q}"); at != std::string::npos) {
        location.replace(at, 3, r.query);
      }
      return forge::Response{.status = 302,
                             .headers = {{"Location", other.Origin() + "/landing?" + location}}};
    });
    forge_.ClearRequests();
    other.ClearRequests();
    e2e::ProcResult res = api({"GET", "/start", "--query", "z=1&a=/"});
    ASSERT_EQ(res.exit_code, 0) << res.err;
    ASSERT_EQ(forge_.Requests().size(), 1u);
    EXPECT_EQ(forge_.Requests()[0].query, "a=%2F&access_token=" + token + "&z=1");
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(other.Requests()[0].path, "/landing");
    EXPECT_EQ(other.Requests()[0].query, c.arrives);
  }
}

TEST_F(ClientWire, CredentialNeverLeavesTheBaseURLsOrigin) {
  // Same host but another port, and therefore another origin. The chain goes from the base URL's
  // forge to this one and back again.
  forge::Forge other;
  other.On(
      "GET", "/elsewhere.json",
      forge::Response{.status = 307, .headers = {{"Location", forge_.BaseURL() + "/back.json"}}});
  forge_.On("GET", "/api/start.json",
            forge::Response{.status = 302,
                            .headers = {{"Location", other.Origin() + "/elsewhere.json"}}});
  forge_.On("GET", "/api/back.json", forge::Json(R"({"back":true})"));

  // Both kinds are needed, because a token travels in the query and a cookie in a header, and each
  // must be held back on its own.
  for (std::string credential : {"tok-origin-777", "cookie:sid=origin-888"}) {
    SCOPED_TRACE(credential);
    env_.env["QUORVIK_TOKEN"] = credential;
    forge_.ClearRequests();
    other.ClearRequests();
    e2e::ProcResult res = api({"GET", "/start", "--header", "Cookie: mine=1"});
    ASSERT_EQ(res.exit_code, 0) << res.err;
    auto here = forge_.Requests();
    auto there = other.Requests();
    ASSERT_EQ(here.size(), 2u);
    ASSERT_EQ(there.size(), 1u);
    // Tells the two rows apart for the expectations below.
    bool token = credential.rfind("tok", 0) == 0;
    EXPECT_EQ(here[0].query, token ? "access_token=tok-origin-777" : "");
    // On the first request the caller's cookie is still there, joined by the credential if that is
    // a cookie.
    EXPECT_EQ(here[0].Header("Cookie"), token ? "mine=1" : "mine=1; sid=origin-888");
    // The other origin gets neither the credential nor the caller's cookie.
    EXPECT_EQ(there[0].query, "");
    EXPECT_FALSE(there[0].HasHeader("Cookie"));
    EXPECT_EQ(there[0].Header("Accept"), "application/json");
    // Back on the base URL's origin the credential returns; the caller's cookie stays dropped.
    EXPECT_EQ(here[1].path, "/api/back.json");
    EXPECT_EQ(here[1].query, token ? "access_token=tok-origin-777" : "");
    EXPECT_EQ(here[1].Header("Cookie"), token ? "" : "sid=origin-888");
  }
}

TEST_F(ClientWire, TransportFailuresNameTheRequestNotTheToken) {
  int closedPort;
  {
    // Starting and destroying a forge gives a port on which nothing listens any more, so the
    // connection is refused at once.
    forge::Forge gone;
    closedPort = gone.Port();
  }
  std::string base = "http://127.0.0.1:" + std::to_string(closedPort) + "/api";
  env_.SetBaseURL(base);
  env_.env["QUORVIK_TOKEN"] = "tok-unreachable-31337";
  // The method is accepted in lower case and printed as "Get".
  e2e::ProcResult res = api({"get", "/users/me", "--query", "b=1"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out, "");
  // The URL shows the caller's b=1 but no access_token, although the token is set: error lines end
  // up in logs.
  EXPECT_EQ(res.err, "request failed: Get \"" + base +
                         "/users/me.json?b=1\": connect to 127.0.0.1 port " +
                         std::to_string(closedPort) + ": connection refused\n");

  // The scheme is refused by name; nothing needs to listen at that address.
  env_.SetBaseURL("ftp://127.0.0.1/api");
  res = api({"POST", "/x"});
  EXPECT_EQ(
      res.err,
      "request failed: Post \"ftp://127.0.0.1/api/x.json\": unsupported protocol scheme \"ftp\"\n");
}

TEST_F(ClientWire, BodyCutShortIsAReadFailure) {
  forge_.On(
      "GET", "/api/cut.json",
      forge::Response{.body = R"({"long":")" + std::string(4000, 'x') + "\"}", .cut_short = true});
  e2e::ProcResult res = api({"GET", "/cut"});
  // Part of the body did arrive, but none of it may be printed as a result.
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "failed to read response: unexpected EOF\n");
}

TEST_F(ClientWire, SlowAnswerIsAwaited) {
  // The delay of 1.5 seconds must not be taken for a failure.
  forge_.On("GET", "/api/slow.json", forge::Response{.body = R"({"slow":1})", .delay_ms = 1500});
  e2e::ProcResult res = api({"GET", "/slow"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(json::parse(res.out)["data"]["slow"], 1);
}

TEST(ClientTLS, VerifiesAgainstSslCertFile) {
  forge::Forge f(forge::Forge::Scheme::Https);
  f.On("GET", "/api/users/me.json", forge::Json(R"({"login":"tls"})"));
  e2e::CliEnv env;
  env.SetBaseURL(f.BaseURL());
  env.env["QUORVIK_TOKEN"] = "tok-tls-secret-5";

  // The test CA is not known to the system, so this first run has to fail on the certificate.
  e2e::ProcResult res = env.Run({"api", "GET", "/users/me"});
  EXPECT_EQ(res.exit_code, 1);
  // Only the start is compared, because the reason after it depends on the TLS library.
  EXPECT_EQ(res.err.rfind("request failed: Get \"" + f.BaseURL() + "/users/me.json\": ", 0), 0u)
      << res.err;
  // The handshake fails before any HTTP is sent, so the token in the query never leaves the
  // client.
  EXPECT_TRUE(f.Requests().empty());

  env.env["SSL_CERT_FILE"] = f.CAFile();
  res = env.Run({"api", "GET", "/users/me"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(json::parse(res.out)["data"]["login"], "tls");
  ASSERT_EQ(f.Requests().size(), 1u);
  EXPECT_EQ(f.Requests()[0].query, "access_token=tok-tls-secret-5");

  // A hashed directory holding the CA works as well.
  e2e::TempDir certs;
  // OpenSSL looks up a CA in a directory by file name: the hash of the subject, a dot and a
  // counter starting at 0.
  std::string hash =
      e2e::RunProcess({"openssl", "x509", "-noout", "-hash", "-in", f.CAFile()}, {.env = env.env})
          .out;
  ASSERT_FALSE(hash.empty());
  // Drops the newline that openssl prints, which would otherwise become part of the file name.
  hash.pop_back();
  e2e::WriteFile(certs.Join(hash + ".0"), e2e::ReadFile(f.CAFile()));
  // With the file variable gone, only the directory can make the next run succeed.
  env.env.erase("SSL_CERT_FILE");
  env.env["SSL_CERT_DIR"] = certs.path();
  res = env.Run({"api", "GET", "/users/me"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
}

TEST(ClientStartup, LibcurlIsLoadedOnlyBySendingCommands) {
  forge::Forge f;
  f.On("GET", "/api/users/me.json", forge::Json("{}"));
  e2e::CliEnv env;
  env.SetBaseURL(f.BaseURL());
  // Makes the glibc loader report each library it loads on standard error, whether linked or
  // opened at run time.
  env.env["LD_DEBUG"] = "files";
  auto loadsCurl = [&](const std::vector<std::string>& args) {
    e2e::ProcResult res = env.Run(args);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    return res.err.find("libcurl.so") != std::string::npos;
  };
  EXPECT_FALSE(loadsCurl({"version"}));
  EXPECT_FALSE(loadsCurl({"--help"}));
  EXPECT_FALSE(loadsCurl({"config", "list"}));
  EXPECT_FALSE(loadsCurl({"completion", "bash"}));
  // Also the counter-check for the lines above: it proves that the loader's report is there and
  // names the library, without which the four negative checks would mean nothing.
  EXPECT_TRUE(loadsCurl({"api", "GET", "/users/me"}));
}

}  // namespace

namespace {

TEST(ClientProxy, ProxyFromTheEnvironmentExceptForLoopback) {
  // 0.0.0.0 is not a loopback name, so it is proxied; connecting to it directly reaches this
  // host all the same. No name needs resolving.
  forge::Forge proxy;
  proxy.SetHandler([](const forge::Request&) { return forge::Json(R"({"via":"proxy"})"); });
  forge::Forge direct;
  direct.SetHandler([](const forge::Request&) { return forge::Json(R"({"via":"direct"})"); });
  std::string base = "http://0.0.0.0:" + std::to_string(direct.Port()) + "/api";
  e2e::CliEnv env;
  env.env["QUORVIK_TOKEN"] = "tok-proxy-24680";
  env.SetBaseURL(base);

  for (const char* var : {"HTTP_PROXY", "http_proxy"}) {
    SCOPED_TRACE(var);
    env.env.erase("HTTP_PROXY");
    env.env.erase("http_proxy");
    env.env[var] = proxy.Origin();
    proxy.ClearRequests();
    e2e::ProcResult res = env.Run({"api", "GET", "/users/me"});
    ASSERT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(json::parse(res.out)["data"]["via"], "proxy");
    auto reqs = proxy.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, base + "/users/me.json");
    EXPECT_EQ(reqs[0].query, "access_token=tok-proxy-24680");
  }

  // NO_PROXY exempts a host.
  env.env["NO_PROXY"] = "0.0.0.0";
  proxy.ClearRequests();
  e2e::ProcResult res = env.Run({"api", "GET", "/users/me"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(json::parse(res.out)["data"]["via"], "direct");
  EXPECT_TRUE(proxy.Requests().empty());

  // Loopback addresses never use a proxy.
  env.env.erase("NO_PROXY");
  env.SetBaseURL(direct.BaseURL());
  res = env.Run({"api", "GET", "/users/me"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(json::parse(res.out)["data"]["via"], "direct");
  EXPECT_TRUE(proxy.Requests().empty());
  // IPv6's loopback neither (nothing listens there: the request fails, but not at the proxy).
  env.SetBaseURL("http://[::1]:" + std::to_string(direct.Port()) + "/api");
  res = env.Run({"api", "GET", "/users/me"});
  EXPECT_TRUE(proxy.Requests().empty()) << res.out;
}

}  // namespace
