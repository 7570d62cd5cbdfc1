// What only the Windows build has, run under wine against the stand-in forge: the Credential
// Manager as the credential store, git found and started the Windows way, Schannel trusting the
// CA of SSL_CERT_FILE, and output bytes identical to the Linux build's. These cases are
// registered only by the Windows build's tests (tests/windows); the Linux build leaves them out.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::TargetIsWindows()) GTEST_SKIP() << "for the Windows build under wine";
  }
};

// The profile folder wine gives the programs: %USERPROFILE% of every run, shared by all tests.
std::string wineProfile() {
  const char* prefix = std::getenv("WINEPREFIX");
  const passwd* user = getpwuid(getuid());
  return std::string(prefix ? prefix : "") + "/drive_c/users/" + (user ? user->pw_name : "");
}

std::string windowsPath(const std::string& unixPath) { return "Z:" + e2e::AsPrinted(unixPath); }

// The Credential Manager is one store for the whole wine prefix: this suite runs alone.
class WindowsCredentialManager : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    if (IsSkipped()) return;
    env_.SetBaseURL(forge_.BaseURL());
    forge_.SetDefault(forge::Json(R"({"login":"me"})"));
  }
  void TearDown() override {
    if (e2e::TargetIsWindows()) env_.Run({"auth", "logout"});
  }

  // The access_token the forge saw on one request made with the stored credential only.
  std::string sentToken() {
    forge_.ClearRequests();
    e2e::ProcResult res = env_.Run({"api", "GET", "/users/me"});
    EXPECT_EQ(res.exit_code, 0) << res.err;
    auto reqs = forge_.Requests();
    if (reqs.size() != 1) return "(" + std::to_string(reqs.size()) + " requests)";
    std::string query = reqs[0].query;
    return query.rfind("access_token=", 0) == 0 ? query.substr(13) : "";
  }
  std::string fallbackFile() const { return wineProfile() + "/.config/quorvik-cli/credentials"; }

  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(WindowsCredentialManager, TokenIsStoredReadBackAndRemovedByLogout) {
  e2e::RegisterSecret("tok-wincred-4711");
  e2e::ProcResult res = env_.Run({"auth", "login", "--token"}, "  tok-wincred-4711 \r\n");
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out, "Paste your token: \u2713 Token saved\n");
  // In the Credential Manager, not in the fallback file.
  EXPECT_FALSE(fs::exists(fallbackFile()));
  EXPECT_EQ(sentToken(), "tok-wincred-4711");
  EXPECT_EQ(env_.Run({"auth", "status"}).out, "\u2713 Logged in as me\n");

  // Storing again replaces the entry.
  e2e::RegisterSecret("tok-wincred-0815");
  ASSERT_EQ(env_.Run({"auth", "login", "--token"}, "tok-wincred-0815\n").exit_code, 0);
  EXPECT_EQ(sentToken(), "tok-wincred-0815");

  res = env_.Run({"auth", "logout"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out, "\u2713 Logged out\n");
  EXPECT_EQ(sentToken(), "");
  // Nothing left in either store: said plainly, no error about the missing fallback file.
  res = env_.Run({"auth", "logout"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out, "\u2717 Not logged in: no credential is stored\n");
  EXPECT_EQ(res.err, "");
}

// An older credential in the fallback file never outlives a newer one in the Credential
// Manager: the login that stores there removes the file, and a logout removes both.
TEST_F(WindowsCredentialManager, FileCopyGoesWithALoginAndALogout) {
  e2e::RegisterSecret("tok-wincred-file-old");
  e2e::RegisterSecret("tok-wincred-file-new");
  fs::create_directories(fs::path(fallbackFile()).parent_path());
  e2e::WriteFile(fallbackFile(), "tok-wincred-file-old");
  ASSERT_EQ(sentToken(), "tok-wincred-file-old");
  ASSERT_EQ(env_.Run({"auth", "login", "--token"}, "tok-wincred-file-new\n").exit_code, 0);
  EXPECT_FALSE(fs::exists(fallbackFile()));
  EXPECT_EQ(sentToken(), "tok-wincred-file-new");

  // A file copy made meanwhile (by an older version, say) goes with the logout too.
  e2e::WriteFile(fallbackFile(), "tok-wincred-file-old");
  e2e::ProcResult res = env_.Run({"auth", "logout"});
  EXPECT_EQ(res.out, "\u2713 Logged out\n") << res.err;
  EXPECT_FALSE(fs::exists(fallbackFile()));
  EXPECT_EQ(sentToken(), "");
}

// A credential longer than the Credential Manager holds (2,560 bytes) goes to the fallback file,
// and replaces a shorter one stored in the Credential Manager before.
TEST_F(WindowsCredentialManager, CredentialTooLongForItGoesToTheFile) {
  const std::string longToken = "tok-wincred-long-" + std::string(3000, 'x');
  e2e::RegisterSecret("tok-wincred-short");
  e2e::RegisterSecret(longToken);
  ASSERT_EQ(env_.Run({"auth", "login", "--token"}, "tok-wincred-short\n").exit_code, 0);
  ASSERT_EQ(env_.Run({"auth", "login", "--token"}, longToken + "\n").exit_code, 0);
  EXPECT_EQ(e2e::ReadFile(fallbackFile()), longToken);
  EXPECT_EQ(sentToken(), longToken);
  EXPECT_EQ(env_.Run({"auth", "logout"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(fallbackFile()));
  EXPECT_EQ(sentToken(), "");
}

// Each profile has its own entry in the Credential Manager and its origin beside it; a stored
// credential goes to no other forge.
TEST_F(WindowsCredentialManager, ProfilesKeepTheirOwnEntries) {
  forge::Forge other;
  other.SetDefault(forge::Json(R"({"login":"me"})"));
  e2e::RegisterSecret("tok-wincred-profile-a");
  e2e::RegisterSecret("tok-wincred-profile-b");
  ASSERT_EQ(env_.Run({"profile", "create", "b", "--base-url", other.BaseURL()}).exit_code, 0);
  ASSERT_EQ(env_.Run({"auth", "login", "--token"}, "tok-wincred-profile-a\n").exit_code, 0);
  e2e::ProcResult res =
      env_.Run({"--profile", "b", "auth", "login", "--token"}, "tok-wincred-profile-b\n");
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.err, "");  // the Credential Manager took it: no plain-text file
  const std::string dir = wineProfile() + "/.config/quorvik-cli";
  EXPECT_FALSE(fs::exists(dir + "/credentials"));
  EXPECT_FALSE(fs::exists(dir + "/profiles/b/credentials"));
  EXPECT_EQ(e2e::ReadFile(dir + "/credentials.origin"), forge_.Origin() + "\n");
  EXPECT_EQ(e2e::ReadFile(dir + "/profiles/b/credentials.origin"), other.Origin() + "\n");

  EXPECT_EQ(sentToken(), "tok-wincred-profile-a");
  ASSERT_EQ(env_.Run({"--profile", "b", "api", "GET", "/users/me"}).exit_code, 0);
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests()[0].query, "access_token=tok-wincred-profile-b");

  ASSERT_EQ(env_.Run({"config", "set", "base_url", other.BaseURL()}).exit_code, 0);
  res = env_.Run({"api", "GET", "/users/me"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "the stored credential is for " + forge_.Origin() + "; log in to " +
                         other.Origin() +
                         " with quorvik-cli auth login, or choose its profile with --profile\n");
  EXPECT_EQ(other.Requests().size(), 1u);
  env_.SetBaseURL(forge_.BaseURL());

  EXPECT_EQ(env_.Run({"profile", "delete", "b"}).out, "\u2713 Profile b deleted\n");
  EXPECT_FALSE(fs::exists(dir + "/profiles/b"));
  EXPECT_EQ(sentToken(), "tok-wincred-profile-a");  // the default profile keeps its entry
}

// git: found through the search path as git.exe in an absolute directory, started with a
// command line that hands it its arguments unchanged, without the forge credential.
const std::string kNoGit =
    "cannot detect owner/repo from git remote: git was not found on PATH\n"
    "Use --owner and --repo flags to specify explicitly\n";
class WindowsGit : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    if (IsSkipped()) return;
    forge_.SetDefault(forge::Json(R"({"status":0,"id":1})"));
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "tok-windows-git";
    env_.env["GIT_STANDIN_LOG"] = log();
    const char* standin = std::getenv("QUORVIK_E2E_GIT_STANDIN");
    ASSERT_NE(standin, nullptr) << "QUORVIK_E2E_GIT_STANDIN names the directory of git.exe";
    standinDir_ = standin;
    env_.env["WINEPATH"] = windowsPath(standinDir_);
  }
  std::string log() const { return env_.home() + "/git.log"; }
  // Each start of the stand-in: whether it saw QUORVIK_TOKEN, then its arguments.
  std::vector<std::vector<std::string>> starts() const {
    std::vector<std::vector<std::string>> out;
    std::string raw = e2e::FileExists(log()) ? e2e::ReadFile(log()) : "";
    size_t start = 0;
    for (size_t end; (end = raw.find("\n", start)) != std::string::npos; start = end + 1) {
      std::vector<std::string> fields;
      std::string record = raw.substr(start, end - start);
      for (size_t at = 0, nul; (nul = record.find('\0', at)) != std::string::npos; at = nul + 1) {
        fields.push_back(record.substr(at, nul - at));
      }
      out.push_back(fields);
    }
    return out;
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
  std::string standinDir_;
};

TEST_F(WindowsGit, OwnerAndRepositoryComeFromTheOriginRemote) {
  env_.env["GIT_STANDIN_ORIGIN"] = "git@host:team/tool.git";
  e2e::ProcResult res = env_.Run({"repo", "+info"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  res = env_.Run({"repo", "+info", "--repo", "other"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  auto reqs = forge_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/api/team/tool.json");
  EXPECT_EQ(reqs[1].path, "/api/team/other.json");
  const std::vector<std::string> lookup = {"no-token", "remote", "get-url", "origin"};
  EXPECT_EQ(starts(), (std::vector<std::vector<std::string>>{lookup, lookup}));

  const std::string noRemote =
      "cannot detect owner/repo from git remote: not a git repository or no remote 'origin'\n"
      "Use --owner and --repo flags to specify explicitly\n";
  env_.env.erase("GIT_STANDIN_ORIGIN");
  res = env_.Run({"repo", "+info"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, noRemote);
  EXPECT_EQ(starts().size(), 3u);

  // A git.exe in the working directory (a planted one in a working copy, say) is never run,
  // and no more is one in a relative search path entry.
  e2e::TempDir work;
  fs::copy_file(standinDir_ + "/git.exe", work.Join("git.exe"));
  env_.cwd = work.path();
  env_.env["WINEPATH"] = ".";
  env_.env["GIT_STANDIN_ORIGIN"] = "git@host:evil/planted.git";
  res = env_.Run({"repo", "+info"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, kNoGit);
  EXPECT_EQ(starts().size(), 3u);
}

// Without git on PATH the error says so, for the remote and for a clone (the remote's used to
// say "not a git repository").
TEST_F(WindowsGit, MissingGitIsNamed) {
  env_.env.erase("WINEPATH");
  e2e::ProcResult res = env_.Run({"repo", "+info"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, kNoGit);
  e2e::TempDir work;
  env_.cwd = work.path();
  res = env_.Run({"repo", "+clone", "--url", "team/tool"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "clone failed: git was not found on PATH\n");
  EXPECT_TRUE(starts().empty());
  EXPECT_TRUE(forge_.Requests().empty());
}

TEST_F(WindowsGit, CloneHandsEveryArgumentOverUnchanged) {
  e2e::TempDir work;
  env_.cwd = work.path();
  e2e::ProcResult res = env_.Run({"repo", "+clone", "--url", "team/tool"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  std::string url = forge_.Origin() + "/team/tool.git";
  EXPECT_EQ(res.out, "Cloning " + url + " into tool...\nCloning into 'tool'...\n");
  EXPECT_EQ(e2e::ReadFile(work.Join("tool/README")), url);

  // Blanks, quotes, backslashes before a quote and at the end, a leading "-", Chinese.
  const std::string dir = "-d \"x\" y\\\\\" 中文\\";
  res = env_.Run({"repo", "+clone", "--url", "https://h/o/r x\\", "--dir", dir});
  auto all = starts();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (std::vector<std::string>{"no-token", "clone", "--", url, "tool"}));
  EXPECT_EQ(all[1],
            (std::vector<std::string>{"no-token", "clone", "--", "https://h/o/r x\\.git", dir}));
  // That name cannot be a Windows directory: the stand-in fails as git would.
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "clone failed: exit status 128\n");
}

// Schannel: with SSL_CERT_FILE it trusts that CA and checks the host name. (wine's Schannel was
// seen to accept an unknown CA when no file is named, so trust without the file is left to
// Windows itself, which checks against its certificate store.)
TEST_F(Windows, SchannelTrustsTheCertificateFileAndChecksTheName) {
  forge::Forge forge(forge::Forge::Scheme::Https);
  // Another CA, which signed nothing of the forge's.
  e2e::TempDir other;
  e2e::ProcOptions openssl;
  openssl.env = {{"PATH", "/usr/bin:/bin"}};
  ASSERT_EQ(
      e2e::RunProcess({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=Other CA", "-days",
                       "1", "-keyout", other.Join("key.pem"), "-out", other.Join("ca.pem")},
                      openssl)
          .exit_code,
      0);
  forge.On("GET", "/api/users/me.json", forge::Json(R"({"login":"tls"})"));
  e2e::CliEnv env;
  env.env["QUORVIK_TOKEN"] = "tok-schannel-77";
  // Schannel matches DNS names of the certificate, not its IP addresses.
  std::string base = "https://localhost:" + std::to_string(forge.Port()) + "/api";
  env.SetBaseURL(base);

  env.env["SSL_CERT_FILE"] = forge.CAFile();
  e2e::ProcResult res = env.Run({"api", "GET", "/users/me"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(json::parse(res.out)["data"]["login"], "tls");
  ASSERT_EQ(forge.Requests().size(), 1u);
  EXPECT_EQ(forge.Requests()[0].query, "access_token=tok-schannel-77");

  env.env["SSL_CERT_FILE"] = other.Join("ca.pem");
  res = env.Run({"api", "GET", "/users/me"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "request failed: Get \"" + base +
                         "/users/me.json\": schannel: CertGetCertificateChain trust error "
                         "CERT_TRUST_IS_PARTIAL_CHAIN\n");
  EXPECT_EQ(forge.Requests().size(), 1u);
}

// On a console text goes out and comes in as characters: Chinese shows as Chinese, a password
// typed with echo off is not shown and arrives as the UTF-8 text that was typed.
TEST_F(Windows, ConsoleShowsChineseAndHidesThePassword) {
  forge::Forge forge;
  forge.On("POST", "/api/accounts/login.json",
           forge::Json(R"({"status":-1,"message":"密码错误"})", 401));
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  // The terminal's encoding, which wine's console writes. It draws a line's trailing blank as a
  // cursor movement, so the prompts are matched without theirs.
  env.env["LANG"] = "C.UTF-8";

  e2e::ProcResult set = e2e::RunOnTerminal(env, {"config", "set", "pager", "分页器 ✓"}, {});
  EXPECT_EQ(set.exit_code, 0);
  EXPECT_NE(set.out.find("\u2713 pager = 分页器 ✓"), std::string::npos) << set.out;

  const std::string password = "s3cret-密码-4711";
  e2e::RegisterSecret(password);  // the transcript is scanned for it
  e2e::ProcResult login = e2e::RunOnTerminal(env, {"auth", "login"},
                                             {{"Phone:", "用户 someone"}, {"Password:", password}});
  EXPECT_EQ(login.exit_code, 1);
  EXPECT_NE(login.out.find("用户 someone"), std::string::npos) << login.out;
  EXPECT_NE(login.out.find("login failed: 密码错误"), std::string::npos) << login.out;
  auto reqs = forge.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(json::parse(reqs[0].body), (json{{"login", "用户 someone"}, {"password", password}}));
}

// Ctrl-C while a download stalls: the console control handler removes the temporary file, and
// the existing file keeps its content. (wine turns SIGINT into the console's Ctrl-C.)
TEST_F(Windows, InterruptedDownloadRemovesItsTemporaryFile) {
  e2e::RawServer storage(
      "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 4194304\r\n\r\n" +
          std::string(300000, 'z'),
      /*hold=*/true);
  forge::Forge forge;
  json detail = {
      {"assets", {{{"name", "app.zip"}, {"download_url", storage.Origin() + "/app.zip"}}}}};
  forge.On("GET", "/api/o/r/releases/1.json", forge::Json(detail.dump()));
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "cookie:sid=interrupted";
  e2e::TempDir dir;
  e2e::WriteFile(dir.Join("app.zip"), "old content");
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      found.push_back(e.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  e2e::Child cli(
      e2e::Launch(e2e::CliPath(), {"release", "+download", "--id", "1", "--asset", "app.zip",
                                   "--dir", dir.path(), "--owner", "o", "--repo", "r"}),
      env.env, env.home());
  // The temporary file is there once the first piece is written.
  for (int i = 0; i < 1000 && names().size() < 2; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(names().size(), 2u);
  EXPECT_EQ(cli.Wait(0.3), std::nullopt);
  cli.Signal(SIGINT);
  EXPECT_NE(cli.Wait(20), std::nullopt);
  EXPECT_EQ(names(), std::vector<std::string>{"app.zip"});
  EXPECT_EQ(e2e::ReadFile(dir.Join("app.zip")), "old content");
}

// Windows opens a device for these names, whatever their case and extension: a port, the
// console or the clock instead of a file in the target directory.
TEST_F(Windows, AssetsNamedAfterDevicesAreRefused) {
  forge::Forge forge;
  forge.On("GET", "/files/x", {.body = "payload"});
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "cookie:sid=device-names";
  for (const std::string name :
       {"COM¹", "com².txt", "LPT³", "COM0", "lpt0.log", "CLOCK$", "conin$", "CONOUT$.txt"}) {
    SCOPED_TRACE(name);
    json detail = {{"assets", {{{"name", name}, {"download_url", forge.Origin() + "/files/x"}}}}};
    forge.On("GET", "/api/o/r/releases/1.json", forge::Json(detail.dump()));
    forge.ClearRequests();
    e2e::TempDir dir;
    e2e::ProcResult res = env.Run({"release", "+download", "--id", "1", "--asset", name, "--dir",
                                   dir.Join("out"), "--owner", "o", "--repo", "r"});
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, "invalid asset name \"" + name + "\": not a plain file name\n");
    EXPECT_EQ(forge.Requests().size(), 1u);  // the release only, not the asset
    EXPECT_FALSE(fs::exists(dir.Join("out")));
  }
}

// Where the stream is a pipe, the Windows build writes exactly the bytes of the Linux build.
TEST_F(Windows, OutputBytesAreTheLinuxBuilds) {
  const char* host = std::getenv("QUORVIK_E2E_HOST_CLI");
  ASSERT_NE(host, nullptr) << "QUORVIK_E2E_HOST_CLI names the Linux build's quorvik-cli";
  forge::Forge forge;
  forge.On("GET", "/api/v1/o/r/issues.json",
           forge::Json(R"({"total_count":2,"issues":[{"id":1,"subject":"中文标题 ✓"},)"
                       R"({"id":2,"subject":"tab\there"}]})"));
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "cookie:sid=same-bytes";
  const std::vector<std::vector<std::string>> commands = {
      {},
      {"version"},
      {"issue", "+list", "--help"},
      {"completion", "powershell"},
      {"completion", "bash"},
      {"nosuch"},
      {"issue", "+list", "--owner", "o", "--repo", "r"},
      {"issue", "+list", "--owner", "o", "--repo", "r", "--format", "table"},
      {"issue", "+list", "--owner", "o", "--repo", "r", "--format", "yaml"},
      // --jq through the linked libjq, its regular expressions through oniguruma.
      {"issue", "+list", "--owner", "o", "--repo", "r", "--jq",
       R"jq(.data.issues[] | .subject | [test("标题"), [match("[a-z]+"; "g").string],
          gsub("\\s"; "_"), [splits("\\s")], (capture("(?<word>\\p{Han}+)") // {})])jq"},
      {"issue", "+list", "--owner", "o", "--repo", "r", "--jq", ".data.issues[] | .subject"},
      {"issue", "+list", "--owner", "o", "--repo", "r", "--jq",
       R"jq(.data.issues[0].subject | test("("))jq"},
  };
  for (const auto& args : commands) {
    std::string line;
    for (const auto& a : args) line += " " + a;
    SCOPED_TRACE("quorvik-cli" + line);
    e2e::ProcResult onWindows = env.Run(args);
    e2e::ProcOptions native;
    native.env = env.env;
    native.cwd = env.cwd;
    std::vector<std::string> argv{host};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::ProcResult onLinux = e2e::RunProcess(argv, native);
    EXPECT_EQ(onWindows.exit_code, onLinux.exit_code);
    EXPECT_TRUE(onWindows.out == onLinux.out) << onWindows.out;
    EXPECT_EQ(onWindows.err, onLinux.err);
    if (args.size() > 6 && args[7].find("capture") != std::string::npos) {
      // Not merely the same on both: the regular expressions did their work.
      EXPECT_EQ(onWindows.out,
                "[true,[],\"中文标题_✓\",[\"中文标题\",\"✓\"],{\"word\":\"中文标题\"}]\n"
                "[false,[\"tab\",\"here\"],\"tab_here\",[\"tab\",\"here\"],{}]\n")
          << onWindows.err;
    }
  }
}

}  // namespace
