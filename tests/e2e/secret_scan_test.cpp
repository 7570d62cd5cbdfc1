// The credential scan over captured output: that it catches every form in which a credential can
// leak (whole, as cookie pairs or values, query-escaped, from the environment, the credentials
// file or a server's log), and sweeps of --debug runs of the command line and of the dashboard
// running the real program, in which the credential must never show.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/showcase_process.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

std::map<std::string, std::string> shellEnv(const std::string& token = "") {
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
  if (!token.empty()) env["QUORVIK_TOKEN"] = token;
  return env;
}

e2e::ProcResult shell(const std::string& script, const std::string& token = "") {
  return e2e::RunProcess({"/bin/sh", "-c", script}, {.env = shellEnv(token)});
}

// ---- the scan itself ----

TEST(SecretScan, CatchesEveryFormOfTheCredential) {
  const struct {
    const char* name;
    std::string token;  // QUORVIK_TOKEN of the child
    std::string printed;
  } leaks[] = {
      {"token on standard output", "tok-scan-plain-1", "echo tok-scan-plain-1"},
      {"token on standard error", "tok-scan-plain-2", "echo x tok-scan-plain-2 >&2"},
      {"cookie pairs", "cookie:sid=scan-sid-1; auto=scan-auto-1", "echo 'sid=scan-sid-1; auto=x'"},
      {"one cookie value", "cookie:sid=scan-sid-2; auto=scan-auto-2", "echo scan-auto-2"},
      {"query-escaped token", "tok scan/escaped+3", "echo access_token=tok+scan%2Fescaped%2B3"},
  };
  for (const auto& l : leaks) {
    SCOPED_TRACE(l.name);
    EXPECT_NONFATAL_FAILURE(shell(l.printed, l.token), "a secret (");
  }
  // Too short to tell from ordinary text, or simply not there.
  shell("echo tok", "tok");
  shell("echo nothing to see", "tok-scan-absent");
}

TEST(SecretScan, RemembersCredentialsSeenEarlierInTheTest) {
  // A token given to one child is checked in the output of every later one.
  shell("true", "tok-scan-earlier-env");
  EXPECT_NONFATAL_FAILURE(shell("echo tok-scan-earlier-env"), "a secret (");

  // So is a credential the program stored, though it was typed on standard input.
  e2e::CliEnv env;
  ASSERT_EQ(env.Run({"auth", "login", "--token"}, "tok-scan-typed-in\n").exit_code, 0);
  EXPECT_NONFATAL_FAILURE(shell("cat '" + env.credentials_path() + "'"), "a secret (");

  // And one that a test put in the credentials file itself.
  e2e::CliEnv other;
  e2e::WriteFile(other.credentials_path(), "cookie:sess=scan-written-cookie");
  other.Run({"config", "list"});
  EXPECT_NONFATAL_FAILURE(shell("echo scan-written-cookie"), "a secret (");
}

TEST(SecretScan, ScansServerLogsInTemporaryDirectories) {
  e2e::RegisterSecret("tok-scan-in-log");
  EXPECT_NONFATAL_FAILURE(
      {
        e2e::TempDir dir;
        e2e::WriteFile(dir.Join("server/stderr.log"), "2026/01/01 00:00:00 x tok-scan-in-log\n");
        e2e::WriteFile(dir.Join("credentials"), "tok-scan-in-log");  // not a log: not scanned
      },
      "the captured log");
}

// ---- sweeps ----

// Every way a request can go, with --debug, for both kinds of credential, from the environment
// and from the credentials file.
TEST(SecretScan, DebugRunsOfTheCommandLineNeverShowTheCredential) {
  forge::Forge forge;
  forge::Forge other;
  other.SetDefault(forge::Json(R"({"other":true})"));
  forge.On("GET", "/api/users/me.json", forge::Json(R"({"login":"scan"})"));
  forge.On("GET", "/api/gone.json", forge::Json("gone for good", 404));
  forge.On("GET", "/api/away.json",
           forge::Response{.status = 302, .headers = {{"Location", other.Origin() + "/x"}}});
  // Redirects relative to the request: a fragment keeps the query the request went out with.
  forge.On("GET", "/api/frag.json",
           forge::Response{.status = 302, .headers = {{"Location", "#f"}}});
  forge.On("GET", "/api/dot.json",
           forge::Response{.status = 301, .headers = {{"Location", "./dot.json"}}});
  forge.On("GET", "/api/cut.json",
           forge::Response{.body = std::string(3000, 'c'), .cut_short = true});
  forge.On("GET", "/api/o/r/releases/1.json",
           forge::Json(R"({"assets":[{"name":"a.bin","download_url":")" + forge.BaseURL() +
                       R"(/away.json"}]})"));
  const std::vector<std::vector<std::string>> commands = {
      {"api", "GET", "/users/me", "--query", "a=1"},
      {"api", "GET", "/gone"},
      {"api", "GET", "/away"},
      {"api", "GET", "/frag", "--query", "page=2"},
      {"api", "GET", "/dot"},
      {"api", "GET", "/cut"},
      {"user", "+me"},
      {"user", "+info", "--login", "gone"},
      {"auth", "status"},
      {"release", "+download", "--id", "1", "--asset", "a.bin", "--owner", "o", "--repo", "r"},
  };
  const struct {
    const char* name;
    std::string credential;
    bool stored;
  } credentials[] = {
      {"token in the environment", "tok-scan-sweep-env", false},
      {"cookie in the environment", "cookie:sid=scan-sweep-sid; auto=scan-sweep-auto", false},
      {"stored token", "tok-scan-sweep-stored", true},
      {"stored cookie", "cookie:sid=scan-stored-sid", true},
  };
  for (const auto& c : credentials) {
    // The Windows build keeps a stored credential in the Credential Manager or in the profile
    // folder, which all runs under wine share (windows_test.cpp has its cases).
    if (c.stored && e2e::TargetIsWindows()) continue;
    SCOPED_TRACE(c.name);
    e2e::CliEnv env;
    env.SetBaseURL(forge.BaseURL());
    if (c.stored) {
      e2e::WriteFile(env.credentials_path(), c.credential);
    } else {
      env.env["QUORVIK_TOKEN"] = c.credential;
    }
    forge.ClearRequests();
    for (auto args : commands) {
      args.push_back("--debug");
      env.Run(args);  // the harness fails the test if the credential shows
    }
    // The sweep is meaningful only if the credential did go out.
    bool sent = false;
    for (const auto& r : forge.Requests()) {
      sent |= r.query.find("access_token=") != std::string::npos || r.HasHeader("Cookie");
    }
    EXPECT_TRUE(sent);
    for (const auto& r : other.Requests()) {
      EXPECT_EQ(r.query.find("access_token"), std::string::npos);
      EXPECT_FALSE(r.HasHeader("Cookie"));
    }
  }
}

// What the forge itself sends back: redirects that keep the query (as a redirect to a canonical
// address does), ten of them in a row, failure bodies and messages that echo the request's
// address and its Cookie header. Each comes back in an error line, a --debug line or the api
// command's failure envelope, where the credential shows as "***".
TEST(SecretScan, EchoingForgeAndRedirectsThatKeepTheQueryNeverShowTheCredential) {
  forge::Forge forge;
  forge.SetHandler([&](const forge::Request& r) -> forge::Response {
    std::string echo = r.path + "?" + r.query + " cookie " + r.Header("Cookie");
    if (r.path == "/api/keep.json") {
      return {.status = 301, .headers = {{"Location", "/api/kept.json?" + r.query}}};
    }
    if (r.path == "/api/loop.json") {
      return {.status = 302, .headers = {{"Location", "/api/loop.json?" + r.query}}};
    }
    if (r.path == "/api/message.json") {
      return forge::Json(R"({"status":-1,"message":"denied: )" + echo + R"("})");
    }
    return forge::Json("no route for " + echo, 404);
  });
  const std::vector<std::vector<std::string>> commands = {
      {"api", "GET", "/keep", "--debug"},
      {"api", "GET", "/keep", "--format", "table"},
      {"api", "GET", "/loop"},
      {"api", "GET", "/message", "--format", "yaml"},
      {"user", "+info", "--login", "kept"},
      {"user", "+me", "--debug"},
      {"auth", "status"},
  };
  for (const std::string credential :
       {"tok-scan-echo-env", "cookie:sid=scan-echo-sid; auto=scan-echo-auto"}) {
    SCOPED_TRACE(credential);
    e2e::CliEnv env;
    env.SetBaseURL(forge.BaseURL());
    env.env["QUORVIK_TOKEN"] = credential;
    std::string shown;
    for (const auto& args : commands) {
      e2e::ProcResult r = env.Run(args);  // the harness fails the test if the credential shows
      shown += r.out + r.err;
    }
    // The echoes did come back, hidden.
    if (credential.rfind("cookie:", 0) == 0) {
      EXPECT_NE(shown.find("cookie ***"), std::string::npos) << shown;
    } else {
      EXPECT_NE(shown.find("access_token=***"), std::string::npos) << shown;
      EXPECT_NE(shown.find("stopped after 10 redirects"), std::string::npos) << shown;
    }
  }
}

// The MCP server, with --debug, for both kinds of credential, against a forge that echoes the
// request's address and Cookie header in a successful answer, a forge message, a failure body
// and the api tool's failure envelope: results, error lines and debug lines show "***".
TEST(SecretScan, McpServerNeverShowsTheCredential) {
  forge::Forge forge;
  forge.SetHandler([&](const forge::Request& r) -> forge::Response {
    std::string echo = r.path + "?" + r.query + " cookie " + r.Header("Cookie");
    if (r.path == "/api/users/me.json") return forge::Json(json{{"login", echo}}.dump());
    if (r.path == "/api/message.json") {
      return forge::Json(json{{"status", -1}, {"message", "denied: " + echo}}.dump());
    }
    return forge::Json("no route for " + echo, 404);
  });
  auto call = [](int id, const std::string& tool, json arguments) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}}
               .dump() +
           "\n";
  };
  const std::string calls = call(1, "user_me", json::object()) +
                            call(2, "user_info", {{"login", "kept"}}) +
                            call(3, "api", {{"method", "GET"}, {"path", "/message"}}) +
                            call(4, "api", {{"method", "GET"}, {"path", "/gone"}}) +
                            call(5, "issue_list", {{"owner", "o"}, {"repo", "r"}});
  for (const std::string credential :
       {"tok-scan-mcp-env", "cookie:sid=scan-mcp-sid; auto=scan-mcp-auto"}) {
    SCOPED_TRACE(credential);
    e2e::CliEnv env;
    env.SetBaseURL(forge.BaseURL());
    env.env["QUORVIK_TOKEN"] = credential;
    // The harness fails the test if the credential shows.
    e2e::ProcResult r = env.Run({"--debug", "mcp", "serve", "--allow-api"}, calls);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string shown = r.out + r.err;
    size_t results = std::count(r.out.begin(), r.out.end(), '\n');
    EXPECT_EQ(results, 5u) << r.out;
    // The echoes did come back, hidden.
    if (credential.rfind("cookie:", 0) == 0) {
      EXPECT_NE(r.out.find("cookie ***"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("access_token=***"), std::string::npos) << r.out;
      EXPECT_NE(r.err.find("access_token=***"), std::string::npos) << r.err;
    }
  }
}

// A command whose error quotes what it was given hides the credentials before any request has
// looked one up: the token of the environment and the stored one, in the same run.
TEST(SecretScan, CredentialsAreHiddenBeforeAnyRequest) {
  forge::Forge forge;
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "tok-scan-early-env";
  // The Windows build keeps a stored credential in the wine profile (windows_test.cpp).
  const bool stored = !e2e::TargetIsWindows();
  if (stored) e2e::WriteFile(env.credentials_path(), "tok-scan-early-stored");
  std::vector<std::vector<std::string>> commands = {
      {"issue", "+batch-close", "--numbers", "tok-scan-early-env"}};
  if (stored) {
    commands.push_back({"issue", "+batch-close", "--numbers", "tok-scan-early-stored"});
    commands.push_back({"issue", "+batch-close", "--from", env.credentials_path()});
  }
  for (auto args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    args.insert(args.end(), {"--owner", "o", "--repo", "r", "--dry-run"});
    e2e::ProcResult r = env.Run(args);  // the harness fails the test if a credential shows
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "invalid issue number \"***\": issue numbers must be integers\n");
  }
  EXPECT_TRUE(forge.Requests().empty());
}

// A base URL with "user:password@": the password shows as "***" in --debug lines and errors.
TEST(SecretScan, PasswordOfTheBaseURLsUserinfoNeverShows) {
  forge::Forge forge;
  forge.On("GET", "/api/users/me.json", forge::Json(R"({"login":"scan"})"));
  e2e::CliEnv env;
  std::string withUser = "http://scan-user:pw-scan-userinfo@127.0.0.1:";
  env.SetBaseURL(withUser + std::to_string(forge.Port()) + "/api");
  env.env["QUORVIK_TOKEN"] = "tok-scan-userinfo";
  e2e::ProcResult debug = env.Run({"api", "GET", "/users/me", "--debug"});
  EXPECT_EQ(debug.exit_code, 0) << debug.err;
  EXPECT_NE(debug.out.find("\u2192 GET http://scan-user:***@127.0.0.1:"), std::string::npos)
      << debug.out;
  e2e::ProcResult gone = env.Run({"user", "+info", "--login", "gone", "--debug"});
  EXPECT_EQ(gone.exit_code, 1);
  // A server that cannot be reached: the error names the address, without the password.
  env.SetBaseURL(withUser + "9/api");
  e2e::ProcResult refused = env.Run({"user", "+me"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err.rfind(
                "request failed: Get \"http://scan-user:***@127.0.0.1:9/api/users/me.json\": ", 0),
            0u)
      << refused.err;
  e2e::ProcResult status = env.Run({"auth", "status"});
  EXPECT_EQ(status.exit_code, 0);
}

// The old redaction searched again where it had just written "***": a credential that "***"
// contains never ended, and the command hung. Here the failure's text holds asterisks: curl
// refuses the proxy's address, and says so with the address (no name is looked up).
TEST(SecretScan, CredentialMadeOfAsterisksEnds) {
  for (const std::string credential : {"***", "**", "*"}) {
    SCOPED_TRACE(credential);
    e2e::CliEnv env;
    env.SetBaseURL("http://forge.invalid/api");
    env.env["QUORVIK_TOKEN"] = credential;
    env.env["HTTP_PROXY"] = "http://x***y.invalid:1";
    e2e::ProcResult r = env.Run({"api", "GET", "/x"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("request failed: Get \"http://forge.invalid/api/x.json\": ", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("proxy"), std::string::npos) << r.err;
  }
}

#ifdef SHOWCASE_PATH
// The dashboard starts the real program with the user's credential: neither its answers nor its
// log may show it, whatever the command does.
TEST(SecretScan, DashboardAnswersAndLogNeverShowTheCredential) {
  forge::Forge forge;
  forge.On("GET", "/api/users/me.json", forge::Json(R"({"login":"scan"})"));
  forge.On("GET", "/api/users/gone.json", forge::Json("no such user", 404));
  forge.On("GET", "/api/users/hang.json", forge::Response{.body = "{}", .cut_short = true});
  const struct {
    const char* name;
    std::string token;
    bool stored;
  } credentials[] = {
      {"token in the environment", "tok-scan-dashboard-env", false},
      {"stored cookie", "cookie:sid=scan-dashboard-sid", true},
  };
  for (const auto& c : credentials) {
    if (c.stored && e2e::TargetIsWindows()) continue;  // as above
    SCOPED_TRACE(c.name);
    e2e::ShowcaseProcess app;
    app.PlaceRealCli();
    std::string home = app.Join("home");
    e2e::WriteFile(home + "/cfg/config.yaml", "base_url: " + forge.BaseURL() + "\n");
    std::map<std::string, std::string> env = {{"HOME", home},
                                              {"QUORVIK_CONFIG_DIR", home + "/cfg"}};
    if (c.stored) {
      e2e::WriteFile(home + "/.config/quorvik-cli/credentials", c.token);
      e2e::RegisterSecret(c.token);
    } else {
      env["QUORVIK_TOKEN"] = c.token;
      e2e::RegisterSecret(c.token);
    }
    ASSERT_TRUE(app.Start(env)) << app.Log();
    forge.ClearRequests();
    for (const std::string query :
         {"module=user&command=me&args=--debug", "module=user&command=me&format=table",
          "module=user&command=info&args=--login+gone+--debug",
          "module=user&command=info&args=--login+hang+--debug", "module=auth&command=status",
          "module=api&command=x&args=GET+/users/me+--debug"}) {
      e2e::HttpReply r = app.Get("/api/run?" + query);
      EXPECT_EQ(r.status, 200) << query;
      e2e::ExpectNoSecret(r.body, "the dashboard's answer to " + query);
    }
    json me = json::parse(app.Get("/api/run?module=user&command=me").body, nullptr, false);
    EXPECT_EQ(me["ok"], true) << me.dump();
    ASSERT_FALSE(forge.Requests().empty());
    EXPECT_TRUE(forge.Requests()[0].query.find("access_token=") != std::string::npos ||
                forge.Requests()[0].HasHeader("Cookie"));
    app.Stop();
    e2e::ExpectNoSecret(app.Log(), "the dashboard's log");
  }
}
#endif  // SHOWCASE_PATH

}  // namespace
