// Profiles against two stand-in forges: each profile's configuration and credential, the
// credential bound to the forge it was made for, and the files of the default profile exactly as
// they were before profiles.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/showcase_process.h"
#include "forge/forge.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The two tokens differ, so a recorded request shows which stored credential it carried, and a
// mix-up fails as a wrong value rather than as a missing one.
const char kTokenA[] = "tok-profile-forge-a";
const char kTokenB[] = "tok-profile-forge-b";

// Gives the bare names directly inside `dir`; a subdirectory counts as one name and is not
// entered. A directory that does not exist gives the empty set. Because the result is a set, the
// order in which the file system lists entries does not matter, and a comparison fails on an extra
// entry as well as on a missing one.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The access_token of each request a forge got, in order ("" for one without).
std::vector<std::string> sentTokens(const forge::Forge& forge) {
  std::vector<std::string> tokens;
  for (const forge::Request& r : forge.Requests()) {
    size_t at = r.query.find("access_token=");
    // "access_token=" has 13 characters, so `at + 13` is where the value starts, and it is taken
    // up to the end of the query: "access_token=abc" gives "abc". A parameter after the token
    // would end up in the value and fail the comparison.
    tokens.push_back(at == std::string::npos ? "" : r.query.substr(at + 13));
  }
  return tokens;
}

// Builds the complete stderr of a refused run, final newline included, so callers can compare it
// as a whole. `madeFor` is the forge the credential was stored for, `asked` the one the base URL
// points to now.
std::string refusal(const forge::Forge& madeFor, const forge::Forge& asked) {
  return "the stored credential is for " + madeFor.Origin() + "; log in to " + asked.Origin() +
         " with quorvik-cli auth login, or choose its profile with --profile\n";
}

// The default profile on forge A, the profile "b" on forge B, each logged in with its token.
class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::RegisterSecret(kTokenA);
    e2e::RegisterSecret(kTokenB);
    // Both forges give the same answer, so a command's output cannot tell which one was asked. The
    // tests go by the requests that each forge recorded.
    for (forge::Forge* forge : {&a_, &b_}) forge->SetDefault(forge::Json(R"({"login":"me"})"));
    // This sets the base URL of the default profile; the profile "b" gets its own in createB().
    env_.SetBaseURL(a_.BaseURL());
  }
  // A failed ASSERT in a helper returns from the helper alone, and the calling test goes on. The
  // message therefore carries the command's stderr, since later failures may just follow from this
  // one.
  void createB() {
    auto created = env_.Run({"profile", "create", "b", "--base-url", b_.BaseURL()});
    ASSERT_EQ(created.exit_code, 0) << created.err;
  }
  // The profile has to exist before a login can name it, because a run in an unknown profile is
  // refused. Each token goes in through standard input, ended by a newline that the stored file
  // does not keep.
  void loginBoth() {
    createB();
    ASSERT_EQ(env_.Run({"auth", "login", "--token"}, std::string(kTokenA) + "\n").exit_code, 0);
    ASSERT_EQ(env_.Run({"--profile", "b", "auth", "login", "--token"}, std::string(kTokenB) + "\n")
                  .exit_code,
              0);
  }
  // Requests pile up on a forge during a test. Clearing both lets the next comparison cover one
  // step alone, including the check that the other forge got nothing.
  void clearRequests() {
    a_.ClearRequests();
    b_.ClearRequests();
  }
  // Credentials are kept in a different directory from config.yaml, which is under config_dir(). A
  // test about a profile's files has to look in both.
  std::string credentialsDir() const { return env_.home() + "/.config/quorvik-cli"; }

  forge::Forge a_, b_;
  e2e::CliEnv env_;
};

TEST_F(Profiles, EachForgeReceivesOnlyItsOwnCredential) {
  loginBoth();
  // The whole file is compared: creating a profile with just a base URL also writes the default
  // format.
  EXPECT_EQ(e2e::ReadFile(env_.config_dir() + "/profiles/b/config.yaml"),
            "base_url: " + b_.BaseURL() + "\ndefault_format: table\n");
  // The credential file holds the bare token, while the origin record beside it ends with a
  // newline.
  EXPECT_EQ(e2e::ReadFile(credentialsDir() + "/profiles/b/credentials"), kTokenB);
  EXPECT_EQ(e2e::ReadFile(credentialsDir() + "/profiles/b/credentials.origin"), b_.Origin() + "\n");
  struct stat st {};
  ASSERT_EQ(stat((credentialsDir() + "/profiles/b/credentials").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. What is left must be read and
  // write for the owner and nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Which profile a run works in: the flag, else QUORVIK_PROFILE, else the default one.
  const struct {
    const char* name;
    std::vector<std::string> args;
    // An empty string here means that QUORVIK_PROFILE is left unset, not that it is set to an
    // empty value.
    std::string variable;
    bool toB;
  } rows[] = {
      {"none", {}, "", false},
      {"flag", {"--profile", "b"}, "", true},
      {"flag after the command", {}, "", true},
      {"variable", {}, "b", true},
      {"flag over the variable", {"--profile", "default"}, "b", false},
      {"default by name", {"--profile=default"}, "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    clearRequests();
    // The environment outlives a round, so the value from the row before has to go first.
    // Otherwise "default by name" would still run with the "b" set two rows earlier or the row
    // before it.
    env_.env.erase("QUORVIK_PROFILE");
    if (!row.variable.empty()) env_.env["QUORVIK_PROFILE"] = row.variable;
    std::vector<std::string> args = row.args;
    for (const char* word : {"api", "GET", "/users/me"}) args.push_back(word);
    // The row's name also acts as a switch here: its `args` are empty, and the flag is appended
    // behind "api GET /users/me". If the row is renamed without changing this string, the flag is
    // lost and the request goes to forge A.
    if (std::string(row.name) == "flag after the command") {
      args.insert(args.end(), {"--profile", "b"});
    }
    auto res = env_.Run(args);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    const forge::Forge& asked = row.toB ? b_ : a_;
    const forge::Forge& other = row.toB ? a_ : b_;
    // Comparing with a list of one element checks the number of requests too: a second request, or
    // one without the token, fails.
    EXPECT_EQ(sentTokens(asked), std::vector<std::string>{row.toB ? kTokenB : kTokenA});
    EXPECT_TRUE(other.Requests().empty());
  }
  env_.env.erase("QUORVIK_PROFILE");

  // config works inside the profile too.
  auto list = env_.Run({"--profile", "b", "config", "list"});
  // The value is matched together with its column padding and newline, so a change to the layout
  // of the list fails here as well.
  EXPECT_NE(list.out.find("base_url:       " + b_.BaseURL() + "\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Config file: " +
                          e2e::AsPrinted(env_.config_dir() + "/profiles/b/config.yaml")),
            std::string::npos)
      << list.out;
  auto status = env_.Run({"--profile", "b", "auth", "status"});
  // For a named profile the status adds the profile, its forge and the place of the credential.
  // The default profile prints just the first line when its output is a pipe, as the next test
  // checks.
  EXPECT_EQ(status.out, "\u2713 Logged in as me\n  Profile: b\n  Forge: " + b_.BaseURL() +
                            "\n  Credential: file " + credentialsDir() +
                            "/profiles/b/credentials (plain text)\n");
}

// Without a profile nothing differs from before: config.yaml and the credentials file hold the
// same bytes in the same places, and nothing else appears but the record of the credential's
// origin beside it (no secret in it).
TEST_F(Profiles, WithoutAProfileTheFilesAreByteForByteAsBefore) {
  // The format is changed before the login so that the file comparison below also shows that a
  // login leaves the existing settings as they were.
  ASSERT_EQ(env_.Run({"config", "set", "default_format", "yaml"}).exit_code, 0);
  auto login = env_.Run({"auth", "login", "--token"}, std::string(kTokenA) + "\n");
  ASSERT_EQ(login.exit_code, 0) << login.err;
  // The prompt has no newline of its own, and input from a pipe is not echoed, so the confirmation
  // follows on the same line.
  EXPECT_EQ(login.out, "Paste your token: \u2713 Token saved\n");
  EXPECT_EQ(e2e::ReadFile(env_.config_dir() + "/config.yaml"),
            "base_url: " + a_.BaseURL() + "\ndefault_format: yaml\n");
  EXPECT_EQ(e2e::ReadFile(env_.credentials_path()), kTokenA);
  // An exact set: a "profiles" directory made in passing would fail here.
  EXPECT_EQ(namesIn(env_.config_dir()), std::set<std::string>{"config.yaml"});
  EXPECT_EQ(namesIn(credentialsDir()),
            (std::set<std::string>{"credentials", "credentials.origin"}));
  EXPECT_EQ(e2e::ReadFile(credentialsDir() + "/credentials.origin"), a_.Origin() + "\n");
  // Listing the profiles and running in the default one by name write nothing.
  ASSERT_EQ(env_.Run({"profile", "list"}).exit_code, 0);
  ASSERT_EQ(env_.Run({"--profile", "default", "api", "GET", "/users/me"}).exit_code, 0);
  EXPECT_EQ(namesIn(env_.config_dir()), std::set<std::string>{"config.yaml"});
  // Forge A is not cleared in this test, so the single entry also shows that the login and the
  // profile listing sent it nothing.
  EXPECT_EQ(sentTokens(a_), std::vector<std::string>{kTokenA});
  // In a pipe, the status is the lines it always was.
  EXPECT_EQ(env_.Run({"auth", "status"}).out, "\u2713 Logged in as me\n");
}

// The login binds the token to forge A, then the base URL moves to forge B while the stored
// credential stays. From there on the stored token may go to neither forge until a new login.
TEST_F(Profiles, ChangingTheBaseURLWithoutALoginSendsNoCredential) {
  ASSERT_EQ(env_.Run({"auth", "login", "--token"}, std::string(kTokenA) + "\n").exit_code, 0);
  ASSERT_EQ(env_.Run({"config", "set", "base_url", b_.BaseURL()}).exit_code, 0);
  // A raw API call, a shortcut command and the command for the token itself must all stop with the
  // same message; the empty stdout shows that the token is not printed either.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"api", "GET", "/users/me"}, {"user", "+me"}, {"auth", "token"}}) {
    SCOPED_TRACE(args[0]);
    auto res = env_.Run(args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, refusal(a_, b_));
  }
  auto status = env_.Run({"auth", "status"});
  // The status puts the refusal in parentheses on its own line, so the newline that ends refusal()
  // is cut off with `size() - 1`.
  EXPECT_EQ(status.out, "\u2713 Token stored (but cannot verify: " +
                            refusal(a_, b_).substr(0, refusal(a_, b_).size() - 1) + ")\n");
  auto list = env_.Run({"profile", "list"});
  // The origin appears in the credential column because it differs from the profile's base URL.
  // When the two agree, the column reads just "file", as in ListCreateAndDelete.
  EXPECT_NE(list.out.find("file (for " + a_.Origin() + ")\n"), std::string::npos) << list.out;
  // Neither forge was contacted at all, not even without a credential, so the refusal comes before
  // the request is sent.
  EXPECT_TRUE(b_.Requests().empty());
  EXPECT_TRUE(a_.Requests().empty());

  // QUORVIK_TOKEN is the user's choice for this run and goes as before.
  env_.env["QUORVIK_TOKEN"] = "tok-profile-environment";
  ASSERT_EQ(env_.Run({"api", "GET", "/users/me"}).exit_code, 0);
  EXPECT_EQ(sentTokens(b_), std::vector<std::string>{"tok-profile-environment"});
  // While it is set, the variable is used instead of the stored credential, so leaving it would
  // hide whether the login below took effect.
  env_.env.erase("QUORVIK_TOKEN");

  // A login to the new forge binds the new credential to it.
  b_.ClearRequests();
  ASSERT_EQ(env_.Run({"auth", "login", "--token"}, std::string(kTokenB) + "\n").exit_code, 0);
  ASSERT_EQ(env_.Run({"api", "GET", "/users/me"}).exit_code, 0);
  EXPECT_EQ(sentTokens(b_), std::vector<std::string>{kTokenB});
}

// A credential stored by the version before profiles has no origin beside it: it goes to the
// base URL's origin, whichever that is, until the next login records one.
TEST_F(Profiles, ACredentialStoredBeforeOriginsWereRecordedKeepsGoing) {
  fs::create_directories(credentialsDir());
  // The file is written by hand because a login would also record an origin, and this test needs a
  // credential without one.
  e2e::WriteFile(env_.credentials_path(), kTokenA);
  ASSERT_EQ(env_.Run({"api", "GET", "/users/me"}).exit_code, 0);
  ASSERT_EQ(env_.Run({"config", "set", "base_url", b_.BaseURL()}).exit_code, 0);
  ASSERT_EQ(env_.Run({"api", "GET", "/users/me"}).exit_code, 0);
  EXPECT_EQ(sentTokens(a_), std::vector<std::string>{kTokenA});
  // Token A reaching forge B is what is expected here: with no recorded origin there is nothing to
  // compare the base URL with.
  EXPECT_EQ(sentTokens(b_), std::vector<std::string>{kTokenA});
  // Using such a credential does not bind it; the record appears with the next login.
  EXPECT_FALSE(e2e::FileExists(credentialsDir() + "/credentials.origin"));
  ASSERT_EQ(env_.Run({"auth", "login", "--token"}, std::string(kTokenB) + "\n").exit_code, 0);
  EXPECT_EQ(e2e::ReadFile(credentialsDir() + "/credentials.origin"), b_.Origin() + "\n");
}

TEST_F(Profiles, ListCreateAndDelete) {
  loginBoth();
  ASSERT_EQ(env_.Run({"profile", "create", "c-3", "--base-url", "https://c.example/api"}).exit_code,
            0);
  const std::string width(
      std::max(a_.BaseURL().size(), std::string("https://c.example/api").size()), ' ');
  // Builds one line of the table as the command prints it. The name column is 9 wide, the 7
  // letters of "default" plus two spaces, so "b" is followed by 8 spaces. The URL column is the
  // length of `width` plus two.
  auto row = [&](const std::string& mark, const std::string& name, const std::string& url,
                 const std::string& credential) {
    return mark + " " + name + std::string(9 - name.size(), ' ') + url +
           std::string(width.size() + 2 - url.size(), ' ') + credential + "\n";
  };
  const std::string header = row(" ", "NAME", "BASE URL", "CREDENTIAL");
  EXPECT_EQ(env_.Run({"profile", "list"}).out,
            header + row("*", "default", a_.BaseURL(), "file") +
                row(" ", "b", b_.BaseURL(), "file") +
                row(" ", "c-3", "https://c.example/api", "none"));
  // The mark follows the profile that the run works in, so the variable moves it from "default" to
  // "c-3".
  env_.env["QUORVIK_PROFILE"] = "c-3";
  EXPECT_EQ(env_.Run({"profile", "list"}).out,
            header + row(" ", "default", a_.BaseURL(), "file") +
                row(" ", "b", b_.BaseURL(), "file") +
                row("*", "c-3", "https://c.example/api", "none"));
  env_.env.erase("QUORVIK_PROFILE");

  // Completion offers the profiles.
  EXPECT_EQ(env_.Run({"__complete", "--profile", ""}).out, "b\nc-3\ndefault\n");
  // "default" is not offered here because it cannot be deleted, while --profile accepts it.
  EXPECT_EQ(env_.Run({"__complete", "profile", "delete", ""}).out, "b\nc-3\n");

  auto deleted = env_.Run({"profile", "delete", "b"});
  EXPECT_EQ(deleted.out, "\u2713 Profile b deleted\n");
  // A profile has a directory in each of the two trees, and deleting it must remove both, or its
  // token would stay on disk.
  EXPECT_FALSE(fs::exists(env_.config_dir() + "/profiles/b"));
  EXPECT_FALSE(fs::exists(credentialsDir() + "/profiles/b"));
  EXPECT_EQ(e2e::ReadFile(env_.credentials_path()), kTokenA);  // the others keep theirs

  struct Refused {
    std::vector<std::string> args;
    std::string err;
  };
  // Shared by the runs that name the deleted profile; `config init` reports the same text behind a
  // prefix of its own.
  const std::string missing =
      "profile \"b\" does not exist: create it with quorvik-cli profile create b --base-url URL\n";
  // The rows rely on the state reached above: "b" has just been deleted, "c-3" still exists, and
  // "d" was never made.
  const Refused refused[] = {
      {{"profile", "delete", "b"}, "profile \"b\" does not exist\n"},
      {{"profile", "delete", "default"}, "the default profile cannot be deleted\n"},
      {{"profile", "create", "c-3", "--base-url", "https://x.example/api"},
       "profile \"c-3\" already exists\n"},
      {{"profile", "create", "default", "--base-url", "https://x.example/api"},
       "the default profile always exists: set its base URL with quorvik-cli config set base_url "
       "URL\n"},
      {{"profile", "create", "a.b", "--base-url", "https://x.example/api"},
       "invalid profile name \"a.b\": use letters, digits, \"-\" and \"_\"\n"},
      {{"profile", "create", "NUL", "--base-url", "https://x.example/api"},
       "invalid profile name \"NUL\": Windows keeps that name for a device\n"},
      {{"profile", "create", "d", "--base-url", "ftp://x.example"},
       "invalid base_url \"ftp://x.example\": use an http or https address with a host\n"},
      {{"profile", "create", "d"}, "required flag(s) \"base-url\" not set\n"},
      {{"--profile", "../x", "config", "list"},
       "invalid --profile \"../x\": use letters, digits, \"-\" and \"_\"\n"},
      {{"--profile", "b", "api", "GET", "/users/me"}, missing},
      {{"--profile", "b", "config", "list"}, missing},
      {{"--profile", "b", "config", "set", "pager", "less"}, missing},
      {{"--profile", "b", "config", "init"}, "failed to save config: " + missing},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.args.back());
    auto res = env_.Run(r.args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, r.err);
  }
  env_.env["QUORVIK_PROFILE"] = "x y";
  // Even `version` checks the variable, and the message names QUORVIK_PROFILE where the flag's
  // message names --profile.
  EXPECT_EQ(env_.Run({"version"}).err,
            "invalid QUORVIK_PROFILE \"x y\": use letters, digits, \"-\" and \"_\"\n");
  env_.env.erase("QUORVIK_PROFILE");
  // Nothing of a refused profile was made.
  EXPECT_EQ(namesIn(env_.config_dir() + "/profiles"), std::set<std::string>{"c-3"});
  // Forge B was not cleared in this test, so this covers the login, the listings and the deletion
  // as well as the refused runs.
  EXPECT_TRUE(b_.Requests().empty());
}

TEST_F(Profiles, McpServerServesItsProfile) {
  loginBoth();
  clearRequests();
  // dump() without an indent writes no line breaks and escapes those inside strings, so each
  // message takes exactly one line of the server's input.
  auto line = [](const json& m) { return m.dump() + "\n"; };
  std::string input = line({{"jsonrpc", "2.0"},
                            {"id", 1},
                            {"method", "initialize"},
                            {"params",
                             {{"protocolVersion", "2025-11-25"},
                              {"capabilities", json::object()},
                              {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}}}) +
                      line({{"jsonrpc", "2.0"},
                            {"id", 2},
                            {"method", "tools/call"},
                            {"params", {{"name", "user_me"}, {"arguments", json::object()}}}});
  // Both messages are given at once; the server answers them and exits with 0 when its input ends.
  auto res = env_.Run({"--profile", "b", "mcp", "serve"}, input);
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_NE(res.out.find(R"("structuredContent":{"ok":true,"data":{"login":"me"}})"),
            std::string::npos)
      << res.out;
  // Two messages lead to one forge request: the tool call makes it, and `initialize` makes none.
  EXPECT_EQ(sentTokens(b_), std::vector<std::string>{kTokenB});
  EXPECT_TRUE(a_.Requests().empty());
}

// The dashboard's runs inherit its QUORVIK_PROFILE, and a run may not name another profile.
TEST_F(Profiles, DashboardRunsInTheProfileItWasStartedIn) {
  loginBoth();
  clearRequests();
  e2e::ShowcaseProcess app;
  app.PlaceRealCli();
  // A copy, so the variable set for the dashboard does not reach later runs through `env_`.
  std::map<std::string, std::string> env = env_.env;
  env["QUORVIK_PROFILE"] = "b";
  ASSERT_TRUE(app.Start(env)) << app.Log();
  e2e::HttpReply ran = app.Get("/api/run?module=user&command=me");
  EXPECT_EQ(json::parse(ran.body, nullptr, false).value("ok", false), true) << ran.body;
  EXPECT_EQ(sentTokens(b_), std::vector<std::string>{kTokenB});
  // The arguments are URL-encoded: %20 is a space and %3D an equals sign. They decode to
  // "--profile default", "--profile=default" and "x --profile default", which cover both spellings
  // and a flag behind another word.
  for (const char* args :
       {"--profile%20default", "--profile%3Ddefault", "x%20--profile%20default"}) {
    e2e::HttpReply refused = app.Get(std::string("/api/run?module=user&command=me&args=") + args);
    EXPECT_EQ(refused.status, 400) << args;
    EXPECT_EQ(json::parse(refused.body, nullptr, false).value("error", ""),
              "invalid args: --profile cannot be given, commands run in the profile showcase was "
              "started in");
  }
  // The refused runs named the default profile, which belongs to forge A, so a request here would
  // mean that one of them had been carried out.
  EXPECT_TRUE(a_.Requests().empty());
  EXPECT_NE(app.Log().find("Commands run in the profile \"b\""), std::string::npos) << app.Log();
}

}  // namespace
