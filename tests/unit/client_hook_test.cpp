// The request hook and the URL pieces it relies on: where the credential goes, how the query is
// re-encoded, and that the caller's request is never changed.
#include <gtest/gtest.h>

#include "auth/transport.h"
#include "transfer/weburl.h"

namespace qv {
namespace {

// Requests with this scheme, host and port receive the credential; the port is the https default
// because none is written.
const char kBase[] = "https://forge.test/api";

transfer::http::Request get(const std::string& url) {
  transfer::http::Request r;
  r.url = url;
  return r;
}

TEST(ClientHook, TokenReplacesAccessTokenAndReencodesTheQuery) {
  struct Case {
    std::string url;
    std::string want;
  } cases[] = {
      {"https://forge.test/api/x.json?limit=20&page=1",
       "https://forge.test/api/x.json?access_token=T+k%2F1&limit=20&page=1"},
      {"https://forge.test/api/x.json", "https://forge.test/api/x.json?access_token=T+k%2F1"},
      // an old access_token goes; keys are sorted and values re-escaped form-style
      {"https://forge.test/api/x.json?z=a%20b&access_token=old&access_token=older&b=%7e",
       "https://forge.test/api/x.json?access_token=T+k%2F1&b=~&z=a+b"},
      // malformed pairs are dropped, well-formed ones kept
      {"https://forge.test/api/x.json?a=1;b=2&c=%zz&d=4",
       "https://forge.test/api/x.json?access_token=T+k%2F1&d=4"},
      // the default port is the same origin
      {"https://FORGE.test:443/api/x.json",
       "https://FORGE.test:443/api/x.json?access_token=T+k%2F1"},
  };
  for (const auto& c : cases) {
    transfer::http::Request out = auth::ApplyHook(get(c.url), "T k/1", kBase);
    EXPECT_EQ(out.url.Text(), c.want) << c.url;
    EXPECT_FALSE(transfer::http::HasHeader(out.headers, "Cookie"));
  }
}

TEST(ClientHook, CookieCredentialGoesIntoOneCookieHeader) {
  transfer::http::Request plain = get("https://forge.test/api/x.json?b=2&a=1");
  transfer::http::Request out = auth::ApplyHook(plain, "cookie:s=1; t=2", kBase);
  EXPECT_EQ(out.url.Text(), plain.url.Text());  // query untouched
  EXPECT_EQ(transfer::http::GetHeaderValues(out.headers, "Cookie"),
            std::vector<std::string>{"s=1; t=2"});

  transfer::http::Request withCookie = plain;
  withCookie.headers = {{"cookie", "own=0"}};
  out = auth::ApplyHook(withCookie, "cookie:s=1; t=2", kBase);
  EXPECT_EQ(transfer::http::GetHeaderValues(out.headers, "Cookie"),
            std::vector<std::string>{"own=0; s=1; t=2"});

  // The prefix is compared exactly: with a capital C it is a token.
  out = auth::ApplyHook(plain, "Cookie:s=1", kBase);
  EXPECT_EQ(out.url.Text(), "https://forge.test/api/x.json?a=1&access_token=Cookie%3As%3D1&b=2");
}

TEST(ClientHook, CredentialStaysOnTheBaseURLsOrigin) {
  const char* others[] = {
      "http://forge.test/api/x.json",        // other scheme
      "https://forge.test:8443/api/x.json",  // other port
      "https://evil.test/api/x.json",        // other host
      "https://forge.test.evil/api/x.json",
  };
  for (const char* url : others) {
    transfer::http::Request withCookie = get(url);
    withCookie.headers = {{"Cookie", "own=0"}};
    transfer::http::Request out = auth::ApplyHook(withCookie, "tok123", kBase);
    EXPECT_EQ(out.url.Text(), url);
    out = auth::ApplyHook(withCookie, "cookie:s=1", kBase);
    EXPECT_EQ(transfer::http::GetHeader(out.headers, "Cookie"), "own=0") << url;
    EXPECT_EQ(transfer::http::GetHeader(out.headers, "Accept"), "application/json");
  }
}

TEST(ClientHook, JSONHeadersAndTheCallersRequestUnchanged) {
  transfer::http::Request req = get("https://forge.test/api/x.json?q=1");
  req.headers = {{"Accept", "text/html"}, {"accept", "*/*"}};
  transfer::http::Request out = auth::ApplyHook(req, "", kBase);
  EXPECT_EQ(transfer::http::GetHeaderValues(out.headers, "Accept"),
            std::vector<std::string>{"application/json"});
  EXPECT_FALSE(transfer::http::HasHeader(out.headers, "Content-Type"));  // no body
  EXPECT_EQ(out.url.Text(), req.url.Text());                             // no credential

  req.method = "POST";
  req.body = "{}";
  out = auth::ApplyHook(req, "tok123", kBase);
  EXPECT_EQ(transfer::http::GetHeader(out.headers, "Content-Type"), "application/json");
  req.headers.push_back({"Content-Type", "text/plain"});
  out = auth::ApplyHook(req, "tok123", kBase);
  EXPECT_EQ(transfer::http::GetHeader(out.headers, "Content-Type"), "text/plain");

  EXPECT_EQ(req.url.Text(), "https://forge.test/api/x.json?q=1");
  EXPECT_EQ(req.headers.size(), 3u);
  EXPECT_EQ(transfer::http::GetHeader(req.headers, "Accept"), "text/html");
}

TEST(ClientURL, QueryEncodingAndParsing) {
  EXPECT_EQ(transfer::QueryEscape("a b&c=d/é~-_."), "a+b%26c%3Dd%2F%C3%A9~-_.");
  EXPECT_EQ(transfer::EncodeQuery({{"page", {"2"}}, {"limit", {"20"}}, {"s", {"x", "y z"}}}),
            "limit=20&page=2&s=x&s=y+z");

  transfer::Query q;
  EXPECT_TRUE(transfer::ParseQuery("page=1&limit=10&flag&e=&x=a+b%21&x=2", q).ok());
  EXPECT_EQ(
      q,
      (transfer::Query{
          {"page", {"1"}}, {"limit", {"10"}}, {"flag", {""}}, {"e", {""}}, {"x", {"a b!", "2"}}}));

  struct Bad {
    const char* raw;
    const char* error;
  } bad[] = {
      {"a=1;b=2", "invalid semicolon separator in query"},
      {"a=%zz", "invalid URL escape \"%zz\""},
      {"a=%4", "invalid URL escape \"%4\""},
      // Each of the two digits is checked, the first as well as the second.
      {"a=%z1", "invalid URL escape \"%z1\""},
      {"a=%1z", "invalid URL escape \"%1z\""},
      {"%=1", "invalid URL escape \"%\""},
  };
  for (const auto& b : bad) {
    transfer::Query out;
    Status st = transfer::ParseQuery(b.raw, out);
    ASSERT_FALSE(st.ok()) << b.raw;
    EXPECT_EQ(st.error().message, b.error);
  }
}

TEST(ClientURL, RedirectTargets) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  } cases[] = {
      {"http://h:1/api/a/b.json?x=1", "/other", "http://h:1/other"},
      {"http://h:1/api/a/b.json?x=1", "c.json", "http://h:1/api/a/c.json"},
      {"http://h:1/api/a/b.json?x=1", "../c?y=2", "http://h:1/api/c?y=2"},
      {"http://h:1/api/a/b.json?x=1", "?y=2", "http://h:1/api/a/b.json?y=2"},
      {"http://h:1/api/a/b.json", "//other:2/p", "http://other:2/p"},
      {"http://h:1/api/a/b.json", "https://x/y", "https://x/y"},
      // A ".." at the root has nothing to remove.
      {"https://h/a", "/../b", "https://h/b"},
      {"https://h/a", "../../b", "https://h/b"},
      // A path that ends in "." or ".." names a directory: it keeps its closing "/".
      {"https://h/a/b/c", "..", "https://h/a/"},
      {"https://h/a/b/c", ".", "https://h/a/b/"},
      {"https://h/a", "/x/y/..", "https://h/x/"},
      {"https://h/a", "/..", "https://h/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transfer::ResolveReference(c.base, c.ref), c.want) << c.ref;
  }
}

TEST(ClientURL, OriginsAndSendability) {
  EXPECT_EQ(transfer::OriginOf("HTTP://Host.Test/a"), (transfer::Origin{"http", "host.test", 80}));
  EXPECT_EQ(transfer::OriginOf("https://[::1]:8443/"), (transfer::Origin{"https", "::1", 8443}));
  EXPECT_EQ(transfer::OriginOf("https://u:p@h/x?y"), (transfer::Origin{"https", "h", 443}));
  EXPECT_FALSE(transfer::OriginOf("/users/me.json"));

  EXPECT_EQ(transfer::SendableURLProblem("/users/me.json"), "unsupported protocol scheme \"\"");
  EXPECT_EQ(transfer::SendableURLProblem("ftp://h/x"), "unsupported protocol scheme \"ftp\"");
  EXPECT_FALSE(transfer::SendableURLProblem("http://127.0.0.1:9/x"));
  // A port of six digits is no port: the address names no host that could be reached.
  EXPECT_EQ(transfer::SendableURLProblem("http://h:100000"), "http: no Host in request URL");
  EXPECT_FALSE(transfer::SendableURLProblem("http://h:65535"));
  for (const char* host : {"localhost", "::1", "127.0.0.1", "127.9.9.9", "a.localhost"}) {
    EXPECT_TRUE(transfer::IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"0.0.0.0", "::2", "localhost.example", "128.0.0.1"}) {
    EXPECT_FALSE(transfer::IsLoopbackHost(host)) << host;
  }
  // An empty query leaves no bare "?" behind.
  EXPECT_EQ(transfer::JoinURL(transfer::SplitURL("https://h/p?")), "https://h/p");
  EXPECT_EQ(transfer::JoinURL(transfer::SplitURL("https://h/p?a=1#f")), "https://h/p?a=1#f");
  EXPECT_EQ(transfer::ParseURLProblem("http://h/a\nb"),
            R"(parse "http://h/a\nb": net/url: invalid control character in URL)");
  EXPECT_EQ(transfer::ParseURLProblem("http://h:port/x"),
            "parse \"http://h:port/x\": invalid port \":port\" after host");
  EXPECT_EQ(transfer::ParseURLProblem("://h/x"), "parse \"://h/x\": missing protocol scheme");
  EXPECT_FALSE(transfer::ParseURLProblem("h:8080/x"));  // a scheme of one letter and more

  EXPECT_EQ(transfer::WireURL("http://h/a b/\"é\"?q=%20x|y"),
            "http://h/a%20b/%22%C3%A9%22?q=%20x%7Cy");
}

// Which requests a stored credential recorded for an origin may go on: those to its origin, and
// those to any origin but the base URL's (which never carry it); a credential without a record,
// QUORVIK_TOKEN's among them, goes as before.
TEST(ClientHook, ACredentialRecordedForAnotherOriginIsRefusedWhereItWouldGo) {
  const struct {
    std::string origin, url, base;
    bool refused;
  } rows[] = {
      {"https://forge.test", "https://forge.test/api/x.json", kBase, false},
      {"https://forge.test", "https://FORGE.test:443/api/x.json", kBase, false},
      {"https://forge.test", "https://other.test/api/x.json", "https://other.test/api", true},
      {"https://forge.test", "https://forge.test:8443/api/x.json", "https://forge.test:8443/api",
       true},
      {"https://forge.test", "http://forge.test/api/x.json", "http://forge.test/api", true},
      {"https://forge.test", "https://cdn.test/asset", kBase, false},  // goes without it
      {"", "https://other.test/api/x.json", "https://other.test/api", false},
      {"not an origin", "https://forge.test/api/x.json", kBase, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.origin + " " + row.url);
    auto refused = auth::CredentialRefusal({"tok", row.origin}, row.url, row.base);
    EXPECT_EQ(refused.has_value(), row.refused);
    if (refused) {
      EXPECT_TRUE(auth::IsCredentialRefusal(*refused));
      EXPECT_EQ(refused->message.find("tok"), std::string::npos);
    }
  }
  EXPECT_FALSE(
      auth::CredentialRefusal({"", "https://forge.test"}, "https://o.test/x", "https://o.test"));
  EXPECT_EQ(auth::CredentialRefusal({"tok", "https://forge.test"}, "http://[::1]:8080/api/x",
                                    "http://[::1]:8080/api")
                ->message,
            "the stored credential is for https://forge.test; log in to http://[::1]:8080 with "
            "quorvik-cli auth login, or choose its profile with --profile");
}

}  // namespace
}  // namespace qv
