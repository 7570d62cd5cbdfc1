// auth login (token and password), logout and status against the stand-in forge.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

// Runs the command-line program as a user would and checks how it logs in, logs out and reports
// status. A test first registers the forge's answers with On, then runs a command through a pipe
// or a scripted terminal, and last compares the exit code, the printed text, the credentials file
// and the requests the forge recorded. The credentials file under the environment's home carries
// state from one run to the next, so the order of commands within a test matters. Tests on piped
// input use --token, because the password prompt works only on a terminal; PasswordLogin supplies
// one.
std::string credentialsPath(const e2e::CliEnv& env) {
  return env.home() + "/.config/quorvik-cli/credentials";
}

// gtest builds a new fixture object for every test, so routes, recorded requests and variables set
// on these members in one test don't reach the next. forge_ is declared before env_ and is
// therefore constructed first and destroyed last.
class Auth : public ::testing::Test {
 protected:
  // Without this the commands would not talk to this test's forge. Tests that create their own
  // CliEnv must repeat the call, since SetUp covers env_ alone.
  void SetUp() override { env_.SetBaseURL(forge_.BaseURL()); }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(Auth, TokenLoginStoresTheTrimmedTokenOwnerOnly) {
  e2e::RegisterSecret("tok-abcdef-123");
  // The input has blanks on both sides and a newline; the file must end up with the 14 characters
  // of the token and nothing after them.
  auto res = env_.Run({"auth", "login", "--token"}, "  tok-abcdef-123  \n");
  EXPECT_EQ(res.exit_code, 0) << res.err;
  // Piped input is not echoed, so no line break separates the prompt from the result and both
  // stand on one line.
  EXPECT_EQ(res.out, "Paste your token: \u2713 Token saved\n");
  EXPECT_EQ(e2e::ReadFile(credentialsPath(env_)), "tok-abcdef-123");
  struct stat st {};
  // ASSERT, because st says something about the file only once stat has succeeded.
  ASSERT_EQ(stat(credentialsPath(env_).c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: 0600 lets the owner read and
  // write, and gives group and others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The stored token goes out as access_token on the next request.
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"u1","name":"User One"})"));
  auto status = env_.Run({"auth", "status"});
  EXPECT_EQ(status.out, "\u2713 Logged in as u1 (User One)\n");
  // The recorded requests have not been cleared since the test began, so a count of one also shows
  // that the token login itself contacted nobody: the token is stored without being verified.
  ASSERT_EQ(forge_.Requests().size(), 1u);
  EXPECT_EQ(forge_.Requests()[0].query, "access_token=tok-abcdef-123");
  e2e::ClearSecrets();
}

TEST_F(Auth, EmptyTokenIsRefused) {
  // Three blanks trim to an empty string, so this takes the same path as no token at all, and the
  // refusal must come before any file is written.
  auto res = env_.Run({"auth", "login", "--token"}, "   \n");
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "token cannot be empty\n");
  EXPECT_FALSE(e2e::FileExists(credentialsPath(env_)));
}

TEST_F(Auth, LogoutTwice) {
  // ASSERT, because without a stored credential the first logout below would meet the situation
  // meant for the second.
  ASSERT_EQ(env_.Run({"auth", "login", "--token"}, "tok-logout-1\n").exit_code, 0);
  auto first = env_.Run({"auth", "logout"});
  EXPECT_EQ(first.out, "\u2713 Logged out\n");
  EXPECT_FALSE(e2e::FileExists(credentialsPath(env_)));
  // With nothing left to remove, it says so plainly (it used to fail with "failed to delete
  // token: remove ...: no such file or directory").
  auto second = env_.Run({"auth", "logout"});
  // Having nothing to remove counts as success: the notice goes to standard output, standard error
  // stays empty and the exit code is 0.
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, "\u2717 Not logged in: no credential is stored\n");
  EXPECT_EQ(second.err, "");
}

// A credential that stays behind is no logout: the command says why and fails.
TEST_F(Auth, LogoutReportsACredentialsFileThatCannotBeRemoved) {
  // A directory stands where the file would be, so the removal has to fail. Since it is empty, a
  // call that also deletes empty directories would succeed; the last check of this test would
  // notice that.
  std::filesystem::create_directories(credentialsPath(env_));  // an empty one
  auto res = env_.Run({"auth", "logout"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out, "");
  // Only the text up to the colon is compared, because what follows is the reason for the failure,
  // which the test leaves open.
  EXPECT_TRUE(res.err.starts_with("failed to delete token: remove " +
                                  e2e::AsPrinted(credentialsPath(env_)) + ": "))
      << res.err;
  EXPECT_TRUE(std::filesystem::is_directory(credentialsPath(env_)));
}

TEST_F(Auth, PasswordFromAPipeFailsAtThePasswordPrompt) {
  // The username can be read from a pipe, but reading the password needs a terminal. The command
  // therefore gets as far as the second prompt, and both prompts share a line because nothing
  // echoes the newline after the username.
  auto res = env_.Run({"auth", "login"}, "someone\n");
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out, "Username/Email/Phone: Password: ");
  EXPECT_EQ(res.err, "failed to read password: inappropriate ioctl for device\n");
  // The failure comes before the sign-in request, so the username alone is not sent anywhere.
  EXPECT_TRUE(forge_.Requests().empty());
}

// One situation for auth status: env_token and stored say which credentials exist, me is the
// forge's answer about the current user, and out is the exact standard output. An empty env_token
// leaves the variable unset, and an empty stored means no file unless empty_file is set.
struct StatusCase {
  const char* name;
  std::string env_token;
  std::string stored;
  forge::Response me;
  std::string out;
  bool empty_file = false;  // a credentials file that holds nothing
};

TEST_F(Auth, StatusLinesBySituation) {
  // The rows separate three outcomes for a stored token: a name to show, an answer without a
  // usable name, and an answer that verifies nothing. A login that is a number (7) leaves the user
  // info unavailable, while a missing login is reported as an invalid response.
  const StatusCase cases[] = {
      {"nothing", "", "", forge::Json("{}"),
       "\u2717 Not logged in\n  Run: quorvik-cli auth login\n"
       "  Or set QUORVIK_TOKEN environment variable\n"},
      {"env only", "env-token-1", "", forge::Json("{}"),
       "\u2713 Logged in via QUORVIK_TOKEN environment variable\n"},
      {"login only", "", "stored-token-1", forge::Json(R"({"login":"L"})"),
       "\u2713 Logged in as L\n"},
      {"no string login", "", "stored-token-1", forge::Json(R"({"login":7})"),
       "\u2713 Token stored (user info unavailable)\n"},
      {"refused", "", "stored-token-1", forge::Json("denied", 401),
       "\u2713 Token stored (but cannot verify: HTTP 401: denied)\n"},
      {"forge status", "", "stored-token-1", forge::Json(R"({"status":-2,"message":"expired"})"),
       "\u2713 Token stored (but cannot verify: expired)\n"},
      {"missing login", "", "stored-token-1", forge::Json(R"({"id":3})"),
       "\u2713 Token stored (but cannot verify: invalid response: missing login field)\n"},
      {"env and stored", "env-token-1", "stored-token-1",
       forge::Json(R"({"login":"E","name":"N"})"),
       "\u2713 Logged in via QUORVIK_TOKEN environment variable\n\u2713 Logged in as E (N)\n"},
      {"empty file", "", "", forge::Json(R"({"login":"L"})"),
       "\u2717 Not logged in\n  Run: quorvik-cli auth login\n"
       "  Or set QUORVIK_TOKEN environment variable\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new environment for each row keeps a file or variable of an earlier row out of this one.
    // The forge is shared, so its route is replaced and its record cleared below.
    e2e::CliEnv env;
    env.SetBaseURL(forge_.BaseURL());
    if (!c.env_token.empty()) env.env["QUORVIK_TOKEN"] = c.env_token;
    // WriteFile with an empty text creates the empty file of the last row; in the other rows
    // without a stored token the file must not exist at all.
    if (!c.stored.empty() || c.empty_file) e2e::WriteFile(credentialsPath(env), c.stored);
    forge_.On("GET", "/api/users/me.json", c.me);
    forge_.ClearRequests();
    auto res = env.Run({"auth", "status"});
    // Status exits with 0 in every row, also when nobody is logged in or the forge refuses the
    // token; scripts have to read the text to tell these apart.
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(res.out, c.out);
    auto reqs = forge_.Requests();
    // Not every situation has to ask the forge, so the token is checked only where a request was
    // made.
    if (!reqs.empty()) {
      // Verification uses the token the transport would send: the environment's first.
      std::string expected = c.env_token.empty() ? c.stored : c.env_token;
      // In the row with both tokens this expects access_token=env-token-1, although stored-token-1
      // is in the file; in the rows with a stored token alone it expects that one.
      EXPECT_EQ(reqs[0].query, "access_token=" + expected);
    }
  }
}

// Without a keyring the credential lands in a plain file: the login says so on standard error.
TEST_F(Auth, LoginWithoutAKeyringSaysTheCredentialIsInPlainText) {
  e2e::RegisterSecret("tok-plain-text-1");
  auto res = env_.Run({"auth", "login", "--token"}, "tok-plain-text-1\n");
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out, "Paste your token: \u2713 Token saved\n");
  // The warning is kept off standard output, whose text stays the same as in the first test, and
  // it does not turn the login into a failure.
  EXPECT_EQ(res.err,
            "warning: no system keyring could be used: the credential is stored in plain text in " +
                e2e::AsPrinted(credentialsPath(env_)) + "\n");
}

// A token typed after the command would stay in the shell's history and the process list: it is
// refused, stored nowhere and shown nowhere.
TEST_F(Auth, LoginRefusesAnArgument) {
  e2e::RegisterSecret("tok-on-the-command-line");
  // One row has the token after --token, the other has it where a password login would start; each
  // gets its own hint on how to pass a token.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"auth", "login", "--token", "tok-on-the-command-line"},
       "auth login --token takes no argument: pipe the token in, as in printf '%s' \"$TOKEN\" | "
       "quorvik-cli auth login --token\n"},
      {{"auth", "login", "tok-on-the-command-line"},
       "auth login takes no argument: it asks for the username and the password (a token is "
       "piped to quorvik-cli auth login --token)\n"},
  };
  for (const auto& row : rows) {
    // The piped token differs from the one in the arguments, and the missing file afterwards shows
    // that neither of them was stored.
    auto res = env_.Run(row.args, "tok-from-input\n");
    EXPECT_EQ(res.exit_code, 1);
    // Empty output means that not even the prompt was printed: the arguments are refused before
    // any input is asked for.
    EXPECT_EQ(res.out, "");
    // Comparing the whole error text also proves that the refused token is not repeated in it.
    EXPECT_EQ(res.err, row.err);
    EXPECT_FALSE(e2e::FileExists(credentialsPath(env_)));
  }
}

// auth token prints the credential requests carry and nothing else, for scripts.
TEST_F(Auth, TokenPrintsTheCredentialInUse) {
  // The stored column goes through a real login below, so the cookie row also shows that a session
  // credential can be given to --token and keeps its cookie: prefix.
  const struct {
    const char* name;
    std::string env_token;
    std::string stored;
    int exit_code;
    std::string out;
    std::string err;
  } rows[] = {
      {"stored", "", "tok-stored-print", 0, "tok-stored-print\n", ""},
      {"cookie", "", "cookie:_vestamor_session=c00k1e", 0, "cookie:_vestamor_session=c00k1e\n", ""},
      {"environment", "tok-env-print", "", 0, "tok-env-print\n", ""},
      {"environment first", "tok-env-print", "tok-stored-print", 0, "tok-env-print\n", ""},
      {"none", "", "", 1, "",
       "no credential: log in with quorvik-cli auth login, or set QUORVIK_TOKEN\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    e2e::CliEnv env;
    env.SetBaseURL(forge_.BaseURL());
    // This command prints the credential on purpose, which is why the permission is set on these
    // environments and not on the fixture's.
    env.allow_secret_output = true;
    if (!row.env_token.empty()) env.env["QUORVIK_TOKEN"] = row.env_token;
    if (!row.stored.empty()) {
      // Where both are given, the variable is already set during this login, and the login must
      // still store its own token without complaint.
      ASSERT_EQ(env.Run({"auth", "login", "--token"}, row.stored + "\n").exit_code, 0);
    }
    auto res = env.Run({"auth", "token"});
    EXPECT_EQ(res.exit_code, row.exit_code);
    EXPECT_EQ(res.out, row.out);
    EXPECT_EQ(res.err, row.err);
  }
  // Checked once after the loop, for all rows together: neither storing a token nor printing it
  // needs the forge.
  EXPECT_TRUE(forge_.Requests().empty());
}

// On a terminal, auth status also names the forge and where the credential in use comes from;
// a pipe keeps the lines it always had (StatusLinesBySituation).
TEST_F(Auth, StatusOnATerminalNamesTheForgeAndTheSource) {
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"u1"})"));
  // The terminal turns each newline the program writes into a carriage return and a newline, so
  // all expected lines here end in \r\n, unlike those of the piped tests.
  const std::string file =
      "  Credential: file " + e2e::AsPrinted(credentialsPath(env_)) + " (plain text)\r\n";
  const std::string forge = "  Forge: " + forge_.BaseURL() + "\r\n";
  e2e::RegisterSecret("tok-terminal-status");
  e2e::RegisterSecret("tok-terminal-env");
  // The lines come in a fixed order: the login state, the forge, the credential in use and, if a
  // file exists beside the variable, the file as also stored.
  const struct {
    const char* name;
    bool stored;
    std::string env_token;
    std::string lines;
  } rows[] = {
      {"nothing", false, "",
       "\u2717 Not logged in\r\n  Run: quorvik-cli auth login\r\n"
       "  Or set QUORVIK_TOKEN environment variable\r\n" +
           forge},
      {"file", true, "", "\u2713 Logged in as u1\r\n" + forge + file},
      {"environment", false, "tok-terminal-env",
       "\u2713 Logged in via QUORVIK_TOKEN environment variable\r\n" + forge +
           "  Credential: environment (QUORVIK_TOKEN)\r\n"},
      {"both", true, "tok-terminal-env",
       "\u2713 Logged in via QUORVIK_TOKEN environment variable\r\n\u2713 Logged in as u1\r\n" +
           forge + "  Credential: environment (QUORVIK_TOKEN)\r\n  Also stored: file " +
           e2e::AsPrinted(credentialsPath(env_)) + " (plain text)\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows share env_, because the expected path was built from its home. Each row must
    // therefore undo the one before: first the variable, then the stored token. Otherwise the
    // environment row would also list the token stored by the row before it.
    env_.env.erase("QUORVIK_TOKEN");
    env_.Run({"auth", "logout"});
    if (row.stored) {
      ASSERT_EQ(env_.Run({"auth", "login", "--token"}, "tok-terminal-status\n").exit_code, 0);
    }
    if (!row.env_token.empty()) env_.env["QUORVIK_TOKEN"] = row.env_token;
    // The empty list means no prompts to answer, as status asks for nothing.
    auto res = e2e::RunOnTerminal(env_, {"auth", "status"}, {});
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(res.out, row.lines);
  }
}

// A credentials file that is no plain file used to block every command that looked up the
// credential (a FIFO) or to grow memory without bound (a link to /dev/zero), and one far larger
// than any credential was sent as one. None of them is a credential: requests go without one.
TEST_F(Auth, CredentialsFileThatIsNoPlainFileIsNoCredential) {
  // Each make puts one kind of unsuitable file at the given path. The last one writes 4 + 1048576
  // = 1048580 bytes that begin like a token, so only the size speaks against it.
  const struct {
    const char* name;
    std::function<void(const std::string& path)> make;
  } rows[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"over the limit",
       [](const std::string& p) { e2e::WriteFile(p, "tok-" + std::string(1u << 20, 'x')); }},
  };
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"ann"})"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    e2e::CliEnv env;
    env.SetBaseURL(forge_.BaseURL());
    // mkfifo and create_symlink don't create missing parent directories, so the configuration
    // directory has to exist before make runs.
    std::filesystem::create_directories(env.home() + "/.config/quorvik-cli");
    row.make(credentialsPath(env));
    // Not through CliEnv::Run, which reads the credentials file itself to watch for it.
    e2e::ProcOptions opts{.cwd = env.home(), .env = env.env};
    forge_.ClearRequests();
    auto res = e2e::RunProcess(e2e::Launch(e2e::CliPath(), {"api", "GET", "/users/me"}), opts);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    // Exactly one request shows that the command got past the credential lookup and still did its
    // work.
    ASSERT_EQ(forge_.Requests().size(), 1u);
    // An empty query means there is no access_token parameter at all, not one with an empty value.
    EXPECT_EQ(forge_.Requests()[0].query, "");
    // The same odd file is still in place, and status must treat it just like a missing one.
    res = e2e::RunProcess(e2e::Launch(e2e::CliPath(), {"auth", "status"}), opts);
    EXPECT_EQ(res.out,
              "\u2717 Not logged in\n  Run: quorvik-cli auth login\n"
              "  Or set QUORVIK_TOKEN environment variable\n");
  }
}

// ---- password login over a terminal ----

class PasswordLogin : public Auth {
 protected:
  // Each pair is a prompt to wait for and the line to type then. The blanks around u1 are
  // deliberate: the tests expect the request body to hold the trimmed name. On the terminal,
  // warnings and errors arrive in res.out together with the normal output, so the tests search
  // there.
  e2e::ProcResult login() {
    return e2e::RunOnTerminal(
        env_, {"auth", "login"},
        {{"Username/Email/Phone: ", "  u1 "}, {"Password: ", "pw-secret-77"}});
  }
  std::string stored() { return e2e::ReadFile(credentialsPath(env_)); }
};

TEST_F(PasswordLogin, KeepsOnlyTheSessionCookieAndVerifiesIt) {
  forge::Response ok = forge::Json(R"({"status":0,"login":"u1","user_id":3})");
  // Two cookies are set, but only the session cookie belongs in the credential, and without its
  // Path and HttpOnly attributes.
  ok.headers = {{"Set-Cookie", "_vestamor_session=s3ss10n; Path=/; HttpOnly"},
                {"Set-Cookie", "tracking=zzz; Path=/"}};
  forge_.On("POST", "/api/accounts/login.json", ok);
  // The login asks for the current user with the new cookie before it reports success, so each
  // successful login needs this second route.
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"u1"})"));
  auto res = login();
  EXPECT_EQ(res.exit_code, 0) << res.out;
  EXPECT_NE(res.out.find("\u2713 Logged in as u1"), std::string::npos) << res.out;
  // The terminal's output would include typed characters if echo were on, so finding no password
  // here shows that echo was off while it was typed.
  EXPECT_EQ(res.out.find("pw-secret-77"), std::string::npos) << "password echoed";
  EXPECT_NE(res.out.find("warning: no system keyring could be used: the credential is stored in "
                         "plain text in " +
                         e2e::AsPrinted(credentialsPath(env_))),
            std::string::npos)
      << res.out;
  EXPECT_EQ(stored(), "cookie:_vestamor_session=s3ss10n");

  auto reqs = forge_.Requests();
  // Exactly two requests: the sign-in and the check of the new cookie.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"login":"u1","password":"pw-secret-77"})");
  EXPECT_EQ(reqs[0].Header("Accept"), "*/*");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  // The cookie: prefix in the file only marks the kind of credential. It is not sent; the rest
  // goes out as the Cookie header instead of an access_token parameter.
  EXPECT_EQ(reqs[1].Header("Cookie"), "_vestamor_session=s3ss10n");
}

TEST_F(PasswordLogin, FindsCookiesSetOnARedirect) {
  forge::Response redirect;
  redirect.status = 302;
  // Both cookies come with the redirect and none with the final answer, so a login that looked
  // only at the last response would find nothing to store.
  redirect.headers = {{"Location", "/api/welcome.json"},
                      {"Set-Cookie", "autologin_pelmora=a1; Path=/"},
                      {"Set-Cookie", "_vestamor_session=s2; Path=/"}};
  forge_.On("POST", "/api/accounts/login.json", redirect);
  forge_.On("GET", "/api/welcome.json", forge::Json(R"({"status":0,"login":"u1"})"));
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"u1"})"));
  auto res = login();
  EXPECT_EQ(res.exit_code, 0) << res.out;
  std::string cred = stored();
  auto reqs = forge_.Requests();
  // At least two, because the check of the credential follows the redirect; only the second
  // request is examined here.
  ASSERT_GE(reqs.size(), 2u);
  // The 302 turns the sign-in into a GET without the password; the cookies go along.
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_NE(reqs[1].Header("Cookie").find("_vestamor_session=s2"), std::string::npos);
  // Searching for each cookie leaves their order in the credential open.
  EXPECT_NE(cred.find("autologin_pelmora=a1"), std::string::npos) << cred;
  EXPECT_NE(cred.find("_vestamor_session=s2"), std::string::npos) << cred;
}

// Which cookies the login keeps, as the exact credential text: those of the answer itself, else
// those the jar holds for the sign-in address, judged by domain, path and expiry; and what the
// sign-in answer may hold.
TEST_F(PasswordLogin, StoredCookiesAreThoseForTheSignInAddress) {
  using Route = std::tuple<std::string, std::string, forge::Response>;
  // Builds a 302 that sets the given cookies and points to the given address. Location is appended
  // after the cookies were moved in, as assigning the headers later would discard it.
  auto redirect = [](std::string to, forge::Headers cookies) {
    forge::Response r{.status = 302, .headers = std::move(cookies)};
    r.headers.push_back({"Location", std::move(to)});
    return r;
  };
  const forge::Response welcome = forge::Json(R"({"status":0,"login":"u1"})");
  forge::Response slowWelcome = welcome;
  // The answer takes 2.1 seconds, longer than the Max-Age=1 of the cookie in the last row, which
  // is therefore valid when received and expired when the login picks its cookies.
  slowWelcome.delay_ms = 2100;
  struct Case {
    const char* name;
    bool proxied;  // base_url names best.com, reached through the forge as an HTTP proxy
    std::vector<Route> routes;
    std::string stored;  // the credential, or "" when the login fails for want of cookies
  };
  // Under this address the cookies belong to a host name of its own, which lets a row redirect
  // between two domains while one forge answers for both.
  const std::string proxied = "http://best.com/api";
  // The first two rows set cookies on the final answer. In the others only redirects set them, so
  // the jar decides, and each offers one cookie to keep and one to drop. For the path rule,
  // /api/acc is a textual prefix of /api/accounts/login.json, but the next character is an o and
  // not a slash, so it doesn't match; /api/accounts does.
  const Case cases[] = {
      {"both cookies of the answer, in its order",
       false,
       {{"POST", "/api/accounts/login.json",
         [] {
           forge::Response r = forge::Json(R"({"status":0,"login":"u1","user_id":3})");
           // The cookie other=x between the two shows that unrelated names are skipped. The
           // session comes first in the credential because it was set first.
           r.headers = {{"Set-Cookie", "_vestamor_session=s3ss10n; Path=/"},
                        {"Set-Cookie", "other=x"},
                        {"Set-Cookie", "autologin_pelmora=a1; Path=/; HttpOnly"}};
           return r;
         }()}},
       "cookie:_vestamor_session=s3ss10n; autologin_pelmora=a1"},
      {"null members of the sign-in answer are absent ones",
       false,
       {{"POST", "/api/accounts/login.json",
         [] {
           // A null status must not be read as a failure, nor a null message as an error text.
           forge::Response r = forge::Json(
               R"({"status":null,"login":"u1","username":null,"user_id":null,"token":null,)"
               R"("message":null})");
           r.headers = {{"Set-Cookie", "_vestamor_session=n1; Path=/"}};
           return r;
         }()}},
       "cookie:_vestamor_session=n1"},
      {"a cookie for st.com is not one for best.com",
       true,
       {{"POST", proxied + "/accounts/login.json",
         redirect("http://st.com/hop", {{"Set-Cookie", "_vestamor_session=ours; Path=/"}})},
        {"GET", "http://st.com/hop",
         redirect(proxied + "/welcome.json",
                  {{"Set-Cookie", "autologin_pelmora=foreign; Domain=st.com; Path=/"}})},
        {"GET", proxied + "/welcome.json", welcome}},
       "cookie:_vestamor_session=ours"},
      {"a path matches at a slash only",
       false,
       {{"POST", "/api/accounts/login.json",
         redirect("/api/welcome.json",
                  {{"Set-Cookie", "_vestamor_session=ours; Path=/api/accounts"},
                   {"Set-Cookie", "autologin_pelmora=near; Path=/api/acc"}})},
        {"GET", "/api/welcome.json", welcome}},
       "cookie:_vestamor_session=ours"},
      {"a secure cookie is not one for an http address",
       false,
       {{"POST", "/api/accounts/login.json",
         redirect("/api/welcome.json", {{"Set-Cookie", "_vestamor_session=ours; Path=/"},
                                        {"Set-Cookie", "autologin_pelmora=tls; Path=/; Secure"}})},
        {"GET", "/api/welcome.json", welcome}},
       "cookie:_vestamor_session=ours"},
      {"a cookie that expired during the login is dropped",
       false,
       {{"POST", "/api/accounts/login.json",
         redirect("/api/welcome.json", {{"Set-Cookie", "_vestamor_session=ours; Path=/"},
                                        {"Set-Cookie", "autologin_pelmora=brief; Max-Age=1"}})},
        {"GET", "/api/welcome.json", slowWelcome}},
       "cookie:_vestamor_session=ours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own forge, hiding forge_, so that the routes of one row cannot answer for
    // another.
    forge::Forge forge;
    // The proxied rows register whole URLs as paths, because a client that talks to an HTTP proxy
    // puts the full address in its request line.
    for (const auto& [method, path, answer] : c.routes) forge.On(method, path, answer);
    forge.On("GET", (c.proxied ? proxied : "/api") + "/users/me.json",
             forge::Json(R"({"login":"u1"})"));
    e2e::CliEnv env;
    env.SetBaseURL(c.proxied ? proxied : forge.BaseURL());
    // With this variable the program sends its requests for both best.com and st.com to the forge,
    // and no real host is contacted.
    if (c.proxied) env.env["http_proxy"] = forge.Origin();
    // login() is tied to the fixture's env_, so the dialogue is repeated here for the local
    // environment.
    e2e::ProcResult res = e2e::RunOnTerminal(
        env, {"auth", "login"}, {{"Username/Email/Phone: ", "u1"}, {"Password: ", "pw-secret-77"}});
    EXPECT_EQ(res.exit_code, 0) << res.out;
    // A missing file is compared as an empty text, so a login that stored nothing shows up as a
    // plain mismatch.
    EXPECT_EQ(e2e::FileExists(credentialsPath(env)) ? e2e::ReadFile(credentialsPath(env)) : "",
              c.stored)
        << res.out;
  }
}

TEST_F(PasswordLogin, A308KeepsTheSignInBody) {
  // Unlike the 302 above, a 308 demands that the method and the body stay as they are, so the
  // second address must get the full sign-in.
  forge_.On("POST", "/api/accounts/login.json",
            forge::Response{.status = 308, .headers = {{"Location", "/api/v2/login.json"}}});
  forge::Response ok = forge::Json(R"({"status":0,"login":"u1"})");
  ok.headers = {{"Set-Cookie", "_vestamor_session=s308; Path=/"}};
  forge_.On("POST", "/api/v2/login.json", ok);
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"u1"})"));
  auto res = login();
  EXPECT_EQ(res.exit_code, 0) << res.out;
  EXPECT_EQ(stored(), "cookie:_vestamor_session=s308");
  auto reqs = forge_.Requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].path, "/api/v2/login.json");
  EXPECT_EQ(reqs[1].body, R"({"login":"u1","password":"pw-secret-77"})");
  EXPECT_EQ(reqs[1].Header("Content-Type"), "application/json");
}

TEST_F(PasswordLogin, ThePasswordNeverFollowsARedirectToAnotherOrigin) {
  // A second forge has an address of its own, which makes it a different origin for the program.
  forge::Forge stranger;
  forge::Response redirect;
  // A 307 keeps method and body, so following it would hand the password to the other server.
  redirect.status = 307;
  redirect.headers = {{"Location", stranger.BaseURL() + "/accounts/login.json"}};
  forge_.On("POST", "/api/accounts/login.json", redirect);
  auto res = login();
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_NE(res.out.find("login failed: request failed: Post \"" + forge_.BaseURL() +
                         "/accounts/login.json\": redirect to another origin refused"),
            std::string::npos)
      << res.out;
  // No request of any kind may arrive there, not even one without the password.
  EXPECT_TRUE(stranger.Requests().empty());
  EXPECT_FALSE(e2e::FileExists(credentialsPath(env_)));
}

TEST_F(PasswordLogin, Failures) {
  struct Case {
    const char* name;
    forge::Response login;
    forge::Response me;
    std::string error;
    // True where the login fails before a new credential is written, so the old one survives.
    // False where the cookies were already stored and the check then refused them: the file is
    // removed and the previous token does not come back.
    bool keeps_previous;
  };
  // Shared by the three rows that get past the sign-in and differ only in the answer to the check.
  forge::Response cookies = forge::Json(R"({"status":0,"login":"u1"})");
  cookies.headers = {{"Set-Cookie", "_vestamor_session=s; Path=/"}};
  const Case cases[] = {
      {"refused", forge::Json(R"({"status":-1,"message":"refused"})", 401), forge::Json("{}"),
       "login failed: refused", true},
      {"html", forge::Json("<html>hi</html>"), forge::Json("{}"),
       "login failed: failed to parse response: ", true},
      {"no cookies", forge::Json(R"({"status":0,"login":"u1"})"), forge::Json("{}"),
       "login failed: login succeeded but no auth cookies received", true},
      {"not accepted", cookies, forge::Json("nope", 401),
       "login failed: login failed: credentials not accepted by API (HTTP 401: nope)", false},
      // Only 200 is the current user: another success status is no answer to trust.
      {"accepted 202", cookies, forge::Json(R"({"login":"u1"})", 202),
       "login failed: login failed: credentials not accepted by API (HTTP 202: {\"login\":\"u1\"})",
       false},
      {"created 201", cookies, forge::Json(R"({"login":"u1"})", 201),
       "login failed: login failed: credentials not accepted by API (HTTP 201: {\"login\":\"u1\"})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for every row, since the rows that fail at the check leave no file behind.
    e2e::WriteFile(credentialsPath(env_), "previous-token");
    forge_.On("POST", "/api/accounts/login.json", c.login);
    forge_.On("GET", "/api/users/me.json", c.me);
    auto res = login();
    EXPECT_EQ(res.exit_code, 1);
    // The output also holds the prompts, so the message is searched for and not compared as a
    // whole.
    EXPECT_NE(res.out.find(c.error), std::string::npos) << res.out;
    if (c.keeps_previous) {
      EXPECT_EQ(stored(), "previous-token");
    } else {
      EXPECT_FALSE(e2e::FileExists(credentialsPath(env_)));
    }
  }
}

}  // namespace
