// The credential scan over captured output: that it catches every form in which a credential can
// leak (whole, as cookie pairs or values, query-escaped, from the environment, the credentials
// file or a server's log), and sweeps of --debug runs of the command line and of the dashboard
// running the real program, in which the credential must never show.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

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
