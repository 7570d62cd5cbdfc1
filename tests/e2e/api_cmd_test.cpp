// The raw `api` command against the stand-in forge: what goes on the wire for each command line,
// how answers become envelopes, and which failures stop it before any request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

// Runs `api` command lines against a fresh forge for each test. Most tests check both sides: what
// the forge recorded, and what the program printed.
class ApiCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.SetBaseURL(forge_.BaseURL());
    // A cookie credential leaves the query as the client built it.
    env_.env["QUORVIK_TOKEN"] = "cookie:sid=api-cmd-secret";
  }
  // The vector is taken by value, so inserting "api" leaves the caller's table untouched. In the
  // tables below, args[0] is therefore the method and args[1] the path.
  e2e::ProcResult api(std::vector<std::string> args) {
    args.insert(args.begin(), "api");
    return env_.Run(args);
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

// The method is put in upper case, the leading slash is optional, and ".json" goes onto the path
// ahead of any query unless it is already there; the check is case-sensitive, so "me.JSON" becomes
// "me.JSON.json". A query typed in the path comes first, and the --query values follow, sorted by
// key and encoded again: "page=2&limit=20" turns into "limit=20&page=2", "flag" into "flag=" and
// "%2f" into "%2F", while the two values of q keep their order.
TEST_F(ApiCommand, PathSuffixAndQueryOnTheWire) {
  struct Case {
    std::vector<std::string> args;
    std::string method, path, query;
  } cases[] = {
      {{"get", "users/me"}, "GET", "/api/users/me.json", ""},
      {{"GET", "/users/me.json"}, "GET", "/api/users/me.json", ""},
      {{"GET", "/a?x=1"}, "GET", "/api/a.json", "x=1"},
      {{"GET", "/a.json?x=1"}, "GET", "/api/a.json", "x=1"},
      {{"GET", "/x"}, "GET", "/api/x.json", ""},
      {{"GET", "/users/me.JSON"}, "GET", "/api/users/me.JSON.json", ""},
      {{"GET", "/projects?page=1", "--query", "limit=10"},
       "GET",
       "/api/projects.json",
       "page=1&limit=10"},
      {{"GET", "/projects", "--query", "page=2&limit=20"},
       "GET",
       "/api/projects.json",
       "limit=20&page=2"},
      {{"GET", "/s", "--query", "q=a b&x=%2f&q=c+d&flag"},
       "GET",
       "/api/s.json",
       "flag=&q=a+b&q=c+d&x=%2F"},
      {{"delete", "/o/r/issues/7"}, "DELETE", "/api/o/r/issues/7.json", ""},
  };
  for (const auto& c : cases) {
    // The forge keeps recording across cases, so without this the count of one below would fail
    // from the second case on.
    forge_.ClearRequests();
    e2e::ProcResult res = api(c.args);
    EXPECT_EQ(res.exit_code, 0) << c.args[1] << ": " << res.err;
    auto reqs = forge_.Requests();
    // An ASSERT, because the lines below index the first request.
    ASSERT_EQ(reqs.size(), 1u) << c.args[1];
    EXPECT_EQ(reqs[0].method, c.method);
    EXPECT_EQ(reqs[0].path, c.path);
    EXPECT_EQ(reqs[0].query, c.query) << c.args[1];
  }
}

TEST_F(ApiCommand, BodyIsSentAsCompactJSONWithSortedKeys) {
  // The forge is told the path as it arrives, with the "/api" prefix and the ".json" suffix that
  // the command line leaves out.
  forge_.On("POST", "/api/o/r/issues.json", forge::Json(R"({"id":1})"));
  e2e::ProcResult res = api({"post", "/o/r/issues", "--body",
                             R"( {"subject":"Bug", "b":[1, 2.5e0, null], "a":{"y":true,"x":"<&>"},
               "id":12345678901234567890} )"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  auto reqs = forge_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // Integers beyond 2^53 keep their digits instead of being rounded to a double.
  EXPECT_EQ(
      reqs[0].body,
      R"({"a":{"x":"\u003c\u0026\u003e","y":true},"b":[1,2.5,null],"id":12345678901234567890,"subject":"Bug"})");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");

  // JSON null, like an empty --body, sends no body and no Content-Type.
  for (const char* body : {"null", ""}) {
    // Both passes use the same path, so the earlier request has to go before the count means
    // anything.
    forge_.ClearRequests();
    res = api({"PUT", "/o/r", "--body", body});
    ASSERT_EQ(res.exit_code, 0) << res.err;
    reqs = forge_.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, "");
    // Checks that the header is absent, which an empty value would not show.
    EXPECT_FALSE(reqs[0].HasHeader("Content-Type")) << body;
  }
}

TEST_F(ApiCommand, HeaderFlagValuesAreApplied) {
  // "{}" gives the request a body, for which the client would set a JSON Content-Type by itself;
  // only then does the plain-text value prove that the given header is kept.
  e2e::ProcResult res = api({"POST", "/x", "--body", "{}", "--header", "X-One:  a b ", "--header",
                             "Accept: text/html", "--header", "Content-Type:text/plain", "--header",
                             "X-Two:2,X-Three: url=http://h:1/"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  auto reqs = forge_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // Blanks around the value are trimmed and the one inside stays.
  EXPECT_EQ(reqs[0].Header("X-One"), "a b");
  // One --header value may hold several headers separated by commas, here X-Two and X-Three.
  EXPECT_EQ(reqs[0].Header("X-Two"), "2");
  EXPECT_EQ(reqs[0].Header("X-Three"), "url=http://h:1/");  // split at the first colon only
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");  // the transport's own value wins
  EXPECT_EQ(reqs[0].Header("Content-Type"), "text/plain");  // a given Content-Type is kept
}

// The cases cover the body, the query, the path, the headers and the argument count. A header with
// a line break is refused because it would otherwise add a second header to the request, and the
// message shows the break escaped.
TEST_F(ApiCommand, BadInputFailsBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    // The beginning is enough where the rest varies, such as the forge's port or the JSON parser's
    // own wording.
    std::string err;  // the whole error line, or its beginning when it ends in "*"
  } cases[] = {
      {{"GET", "/x", "--body", "{nope"}, "invalid JSON body: *"},
      {{"GET", "/x", "--query", "a=1;b=2"},
       "invalid query string: invalid semicolon separator in query"},
      {{"GET", "/x", "--query", "a=%zz"}, "invalid query string: invalid URL escape \"%zz\""},
      {{"GET", "/x", "--query", "a=1&b=%zz&%yy=2&c=%x"},
       "invalid query string: invalid URL escape \"%zz\""},  // the first bad escape
      {{"GET", "/x\x7f"}, "parse \"http://127.0.0.1:*"},     // DEL is a control character
      {{"GET", "/x", "--header", "NoColon"}, "invalid header \"NoColon\": expected key:value"},
      {{"GET", "/x", "--header", ": v"}, "invalid header \": v\": expected key:value"},
      {{"GET", "/x", "--header", "X-A: 1\r\nX-B: 2"},
       R"(invalid header "X-A: 1\r\nX-B: 2": expected key:value)"},
      {{"GET", "/x", "extra"}, "accepts 2 arg(s), received 3"},
      {{"GET"}, "accepts 2 arg(s), received 1"},
  };
  for (const auto& c : cases) {
    e2e::ProcResult res = api(c.args);
    EXPECT_EQ(res.exit_code, 1) << c.err;
    // These errors go to standard error as plain text; no envelope is printed.
    EXPECT_EQ(res.out, "") << c.err;
    if (c.err.back() == '*') {
      EXPECT_EQ(res.err.rfind(c.err.substr(0, c.err.size() - 1), 0), 0u) << res.err;
      // args[1] exists here because only cases with a "*" get this far, and each of those has a
      // path. The row with "GET" alone is compared whole below.
      if (c.args[1].back() == '\x7f') {
        // The DEL byte has to be printed as the four characters \x7f, so that no control character
        // reaches the terminal.
        EXPECT_NE(res.err.find("/api/x\\x7f.json\": net/url: invalid control character in URL\n"),
                  std::string::npos)
            << res.err;
      }
      // With only the beginning compared, this makes sure that the error is still a single line.
      EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << res.err;
    } else {
      EXPECT_EQ(res.err, c.err + "\n");
    }
  }
  // Checked once after the loop, so it covers all the cases.
  EXPECT_TRUE(forge_.Requests().empty());
}

// A "." or ".." segment is removed when the address is resolved: a path from the command line,
// or a name that a command puts into its path, would send the request and its credential to
// another path of the forge. Servers and proxies that decode the path before they resolve it
// read "%2E" as "." and "%2F", "%5C" and "\" as separators.
TEST_F(ApiCommand, DotSegmentsInAnyRequestPathSendNothing) {
  // Each message ends with this text; the table holds only the part that quotes the path.
  const std::string rule = R"(: it may not hold "." or ".." segments)";
  // Here args is the whole command line, since the rule must also hold for `branch`, which builds
  // its path from flags. A branch named ".." would make "/o/r/protected_branches/.." resolve to
  // "/o/r", and "/v1/o/r/../../admin" would become "/v1/admin". The expected texts are raw
  // strings, so the last row shows that a single backslash typed by the user is printed doubled.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"api", "GET", "/v1/o/r/../../admin"}, R"(invalid request path "/v1/o/r/../../admin")"},
      {{"api", "POST", "/a/./b?x=1"}, R"(invalid request path "/a/./b?x=1")"},
      {{"api", "GET", "/a/..?x=1"}, R"(invalid request path "/a/..?x=1")"},
      {{"branch", "+unprotect", "--owner", "o", "--repo", "r", "--name", ".."},
       R"(invalid request path "/o/r/protected_branches/..")"},
      {{"api", "GET", "/v1/%2e%2e/%2e%2e/users/me"},
       R"(invalid request path "/v1/%2e%2e/%2e%2e/users/me")"},
      {{"api", "GET", "/v1/o/r/.%2E/x"}, R"(invalid request path "/v1/o/r/.%2E/x")"},
      {{"api", "GET", "/v1/o/r/%2E"}, R"(invalid request path "/v1/o/r/%2E")"},
      {{"api", "GET", "/v1/o/..%2F..%2Fusers/me"},
       R"(invalid request path "/v1/o/..%2F..%2Fusers/me")"},
      {{"api", "GET", "/v1/o/x%5c..%5cy"}, R"(invalid request path "/v1/o/x%5c..%5cy")"},
      {{"api", "GET", "/v1/o/x\\..\\y"}, R"(invalid request path "/v1/o/x\\..\\y")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    e2e::ProcResult res = env_.Run(c.args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out, "");
    // The whole line is compared, so the path must be quoted as it was given, with its escapes
    // still encoded and its query attached.
    EXPECT_EQ(res.err, c.err + rule + "\n");
  }
  EXPECT_TRUE(forge_.Requests().empty());
  // Dots inside a segment, escaped or not, are names.
  EXPECT_EQ(api({"GET", "/a/.../b..c/.d/%2e%2e%2e/x%2E"}).exit_code, 0);
  ASSERT_EQ(forge_.Requests().size(), 1u);
  // "%2e%2e%2e" decodes to three dots, which is an ordinary name. The path goes out as typed, its
  // escapes not decoded, with just the suffix added.
  EXPECT_EQ(forge_.Requests()[0].path, "/api/a/.../b..c/.d/%2e%2e%2e/x%2E.json");
}

// A failure has two sources. With an HTTP error the code is the HTTP status and the message quotes
// the trimmed body, even when that is JSON with a status of its own, as in the 500 case. Otherwise
// a numeric "status" in the body decides: -1 and 403 are failures, and -2.9 is cut toward zero to
// -2. A message that is missing or not a string, like 7, becomes empty.
TEST_F(ApiCommand, ForgeFailuresPrintAFailureEnvelopeAndExitZero) {
  struct Case {
    forge::Response answer;
    int code;
    std::string message;
  } cases[] = {
      {forge::Response{.status = 400, .body = "bad request", .content_type = "text/plain"}, 400,
       "HTTP 400: bad request"},
      {forge::Response{.status = 404, .body = "Not Found\n", .content_type = "text/plain"}, 404,
       "HTTP 404: Not Found"},
      {forge::Json(" \t{\"status\":0}\r\n", 500), 500, "HTTP 500: {\"status\":0}"},
      {forge::Json(R"({"status":-1,"message":"repository is archived"})"), -1,
       "repository is archived"},
      {forge::Json(R"({"status":403})"), 403, ""},
      {forge::Json(R"({"status":-2.9,"message":7})"), -2, ""},
  };
  for (const auto& c : cases) {
    // Each case sets the answer for the same path again, and the new one has to take the place of
    // the last.
    forge_.On("GET", "/api/f.json", c.answer);
    e2e::ProcResult res = api({"GET", "/f"});
    // The program did its work and reports the forge's answer in the envelope, so scripts must
    // look at "ok" and not at the exit code.
    EXPECT_EQ(res.exit_code, 0) << c.message << res.err;
    EXPECT_EQ(res.err, "");
    json out = json::parse(res.out);
    // Comparing whole objects also proves that a failure carries no "data" or "meta" member.
    EXPECT_EQ(out, (json{{"ok", false}, {"error", {{"code", c.code}, {"message", c.message}}}}))
        << res.out;
  }
}

// A body that is not a JSON object becomes a string, so "[1, 2]" is kept as text with its blank.
// Objects are embedded. A status of 1 or 200 counts as success, and so does "-1", because it is a
// string and not a number.
TEST_F(ApiCommand, SuccessfulAnswersBecomeEnvelopes) {
  struct Case {
    forge::Response answer;
    // When the object's "data" member is a string that holds JSON, its value is embedded instead:
    // "[1,2]" becomes an array and "12" a number, while "hello" stays text. In the table nlohmann
    // reads a braced list of pairs that start with a string as an object, and other lists as
    // arrays.
    json data;
    // Expected only when the answer has a total_count. Of page, limit and total_count just the
    // numbers are copied, so "35" as a string is left out and, alone, leaves an empty object. Page
    // and limit without a total_count give no meta.
    json meta;  // null: no meta member
  } cases[] = {
      {forge::Response{.status = 204, .content_type = ""}, "", nullptr},
      {forge::Json("[1, 2]"), "[1, 2]", nullptr},
      {forge::Json("not json"), "not json", nullptr},
      {forge::Json(R"({"status":1})"), {{"status", 1}}, nullptr},
      {forge::Json(R"({"status":200,"message":"ok"})"),
       {{"status", 200}, {"message", "ok"}},
       nullptr},
      {forge::Json(R"({"status":"-1"})"), {{"status", "-1"}}, nullptr},
      {forge::Json(R"({"data":"[1,2]"})"), {{"data", {1, 2}}}, nullptr},
      {forge::Json(R"({"data":"hello"})"), {{"data", "hello"}}, nullptr},
      {forge::Json(R"({"data":null})"), {{"data", nullptr}}, nullptr},
      // A string that is JSON only after the lenient reading is embedded as that reading; one
      // that stays broken after it (unclosed, with an unpaired surrogate escape or a number
      // beyond the double range) stays a string.
      {forge::Json(R"({"data":"[\"\\ud800\"]"})"), {{"data", {"\uFFFD"}}}, nullptr},
      {forge::Json(R"({"data":"[\"\\ud800\""})"), {{"data", "[\"\\ud800\""}}, nullptr},
      {forge::Json(R"({"data":"[1e999"})"), {{"data", "[1e999"}}, nullptr},
      {forge::Json(R"({"data":"[1,2"})"), {{"data", "[1,2"}}, nullptr},
      {forge::Json(R"({"data":"{\"a\":1} x"})"), {{"data", "{\"a\":1} x"}}, nullptr},
      {forge::Json(R"({"data":"12"})"), {{"data", 12}}, nullptr},
      {forge::Json(R"({"total_count":35,"page":2,"limit":20,"issues":[]})"),
       {{"total_count", 35}, {"page", 2}, {"limit", 20}, {"issues", json::array()}},
       {{"page", 2}, {"limit", 20}, {"total_count", 35}}},
      {forge::Json(R"({"total_count":"35","page":2})"),
       {{"total_count", "35"}, {"page", 2}},
       {{"page", 2}}},
      {forge::Json(R"({"total_count":"35"})"), {{"total_count", "35"}}, json::object()},
      {forge::Json(R"({"page":2,"limit":20})"), {{"page", 2}, {"limit", 20}}, nullptr},
  };
  for (const auto& c : cases) {
    forge_.On("GET", "/api/s.json", c.answer);
    e2e::ProcResult res = api({"GET", "/s"});
    ASSERT_EQ(res.exit_code, 0) << res.err;
    json out = json::parse(res.out);
    json want = {{"ok", true}, {"data", c.data}};
    // A null in the table means that the member is absent, which the comparison of whole objects
    // tells apart from an empty one.
    if (!c.meta.is_null()) want["meta"] = c.meta;
    EXPECT_EQ(out, want) << c.answer.body;
  }
}

TEST_F(ApiCommand, DebugLinesShowTheRequestWithoutTheToken) {
  // Replaces the cookie credential from SetUp: a plain token travels in the query, which is where
  // a debug line could reveal it.
  env_.env["QUORVIK_TOKEN"] = "tok-debug-9f8e7d";
  // The body is 21 + 300 + 2 = 323 bytes long, well over the 200 that the debug line shows.
  std::string body = R"({"login":"me","pad":")" + std::string(300, 'x') + R"("})";
  forge_.On("GET", "/api/users/me.json", forge::Json(body));
  e2e::ProcResult res = api({"GET", "/users/me", "--query", "b=1&a=2", "--debug"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  // The query appears sorted, a before b, and without the access_token that the request really
  // carried.
  std::string first = "\u2192 GET " + forge_.BaseURL() + "/users/me.json?a=2&b=1\n";
  std::string second = "\u2190 200 " + body.substr(0, 200) + "\n";
  // Sizes are in bytes on both sides, so the arrows, which take several bytes in UTF-8, do no
  // harm. It is an ASSERT because the next line cuts the output at this length.
  ASSERT_EQ(res.out.substr(0, first.size() + second.size()), first + second);
  // After the debug lines comes the ordinary envelope, parsed from the full body and not from the
  // shortened one.
  json out = json::parse(res.out.substr(first.size() + second.size()));
  EXPECT_EQ(out["data"]["login"], "me");
  // The token went on the wire, in the query the transport re-encoded.
  auto reqs = forge_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // Keys are sorted with the token among them: "a", then "access_token", then "b".
  EXPECT_EQ(reqs[0].query, "a=2&access_token=tok-debug-9f8e7d&b=1");
}

// Only traits of each format are checked, so that column widths and the order of members may
// change freely.
TEST_F(ApiCommand, OutputFormats) {
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"me","id":7})"));
  e2e::ProcResult res = api({"GET", "/users/me", "--format", "table"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_NE(res.out.find("login"), std::string::npos);
  EXPECT_NE(res.out.find("me"), std::string::npos);
  // A brace would mean that JSON was printed, either as the whole output or inside a cell.
  EXPECT_EQ(res.out.find('{'), std::string::npos) << res.out;

  // Failure envelopes go through the chosen format as well, and the exit code stays 0.
  forge_.On("GET", "/api/gone.json", forge::Json("gone", 410));
  res = api({"GET", "/gone", "--format", "yaml"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_NE(res.out.find("ok: false"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("HTTP 410: gone"), std::string::npos) << res.out;
}

}  // namespace
