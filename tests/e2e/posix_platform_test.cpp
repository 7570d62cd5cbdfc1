// The POSIX side of the operating-system seam through the real program: the home folder, git's
// exit status and what git gets from us, signals a parent left ignored, the hidden prompt, the
// MCP server's broken pipe, the mode of a new file and a closed standard input.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/harness.h"
#include "e2e/spawn.h"
#include "forge/forge.h"

namespace {

namespace fs = std::filesystem;

class PosixPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::TargetIsWindows()) GTEST_SKIP() << "rules of the POSIX side";
    env_.SetBaseURL(forge_.BaseURL());
    forge_.SetDefault(forge::Json(R"({"status":0,"id":1})"));
  }
  // Puts a shell script named git first on the search path; it writes what it got to
  // HOME/git.env and HOME/git.stdin.
  void fakeGit(const std::string& body) {
    fs::create_directories(env_.home() + "/bin");
    std::string script = env_.home() + "/bin/git";
    e2e::WriteFile(script,
                   "#!/bin/sh\nenv > \"$HOME/git.env\"\ncat > \"$HOME/git.stdin\"\n" + body);
    fs::permissions(script, fs::perms::owner_all);
    env_.env["PATH"] = env_.home() + "/bin:" + env_.env["PATH"];
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

// An empty HOME names no home folder: the configuration is not looked for relative to the
// working directory (the user's entry in the password database is used instead).
TEST_F(PosixPlatform, AnEmptyHomeIsNoHomeFolder) {
  const std::string planted = "http://planted.invalid/api";
  e2e::WriteFile(env_.home() + "/.config/quorvik-cli/config.yaml", "base_url: " + planted + "\n");
  env_.env.erase("QUORVIK_CONFIG_DIR");
  env_.env["HOME"] = "";
  e2e::ProcResult res = env_.Run({"config", "get", "base_url"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out.find(planted), std::string::npos) << res.out;
}

// Owner and repository come from git only when it ends with status 0; a git that fails (or is
// killed) after printing a remote gave none.
TEST_F(PosixPlatform, OnlyAGitThatSucceedsNamesTheRemote) {
  const std::string noRemote =
      "cannot detect owner/repo from git remote: not a git repository or no remote 'origin'\n"
      "Use --owner and --repo flags to specify explicitly\n";
  const struct {
    const char* name;
    std::string end;
    bool found;
  } cases[] = {
      {"status 0", "exit 0", true}, {"status 1", "exit 1", false}, {"killed", "kill -9 $$", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forge_.ClearRequests();
    fakeGit("echo https://host/team/tool.git\n" + c.end + "\n");
    e2e::ProcResult res = env_.Run({"repo", "+info"});
    if (c.found) {
      EXPECT_EQ(res.exit_code, 0) << res.err;
      ASSERT_EQ(forge_.Requests().size(), 1u);
      EXPECT_EQ(forge_.Requests()[0].path, "/api/team/tool.json");
    } else {
      EXPECT_EQ(res.exit_code, 1);
      EXPECT_EQ(res.err, noRemote);
      EXPECT_TRUE(forge_.Requests().empty());
    }
  }
}

// git reads nothing of our standard input and never sees the forge credential; every other
// variable reaches it, also one whose name only begins like the credential's.
TEST_F(PosixPlatform, GitGetsNoInputAndNoCredential) {
  env_.env["QUORVIK_TOKEN"] = "tok-posix-git-7";
  env_.env["QUORVIK_TOKENLESS"] = "kept";
  fakeGit("echo https://host/team/tool.git\n");
  e2e::ProcResult res = env_.Run({"repo", "+info"}, "typed by the user\n");
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(e2e::ReadFile(env_.home() + "/git.stdin"), "");
  std::string seen = e2e::ReadFile(env_.home() + "/git.env");
  EXPECT_EQ(seen.find("QUORVIK_TOKEN="), std::string::npos);
  EXPECT_NE(seen.find("\nQUORVIK_TOKENLESS=kept\n"), std::string::npos) << seen;
}

// repo +clone runs git on our terminal: its failure is the command's, by status or by signal, and
// it does not see the credential either.
TEST_F(PosixPlatform, CloneFailsAsGitEnded) {
  env_.env["QUORVIK_TOKEN"] = "tok-posix-clone-8";
  const struct {
    const char* name;
    std::string end;
    std::string err;  // empty: success
  } cases[] = {{"status 0", "exit 0", ""},
               {"status 1", "exit 1", "clone failed: exit status 1\n"},
               {"killed", "kill -9 $$", "clone failed: terminated by signal 9\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeGit(c.end + "\n");
    e2e::ProcResult res = env_.Run({"repo", "+clone", "--url", "team/tool"});
    EXPECT_EQ(res.exit_code, c.err.empty() ? 0 : 1);
    EXPECT_EQ(res.err, c.err);
    std::string seen = e2e::ReadFile(env_.home() + "/git.env");
    EXPECT_NE(seen.find("HOME="), std::string::npos) << seen;  // git did run
    EXPECT_EQ(seen.find("QUORVIK_TOKEN="), std::string::npos);
  }
}

// Reads the terminal into `shown` until `text` appears (bounded); false when it never did.
bool waitForText(int terminal, std::string& shown, const std::string& text) {
  char buf[4096];
  for (int i = 0; i < 1000 && shown.find(text) == std::string::npos; i++) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      ssize_t n = read(terminal, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, static_cast<size_t>(n));
    }
  }
  return shown.find(text) != std::string::npos;
}

// Waits (bounded) until echo is off on the terminal, as it is while a hidden answer is read.
bool echoGoesOff(int terminal) {
  termios mode{};
  for (int i = 0; i < 500; i++) {
    if (tcgetattr(terminal, &mode) == 0 && !(mode.c_lflag & ECHO)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::optional<int> waitForExit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 1000; i++) {
    if (waitpid(pid, &status, WNOHANG) == pid) return e2e::ExitCode(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

// The token typed at the hidden prompt: echo is off while it is read and on again afterwards. A
// hang-up that the parent ignores (as nohup does) stays ignored meanwhile instead of ending the
// command.
TEST_F(PosixPlatform, HiddenPromptRestoresEchoAndKeepsIgnoredSignalsIgnored) {
  for (bool hangUpIgnored : {false, true}) {
    SCOPED_TRACE(hangUpIgnored ? "SIGHUP ignored" : "plain");
    fs::remove(env_.credentials_path());
    std::vector<std::string> argv = {e2e::CliPath(), "auth", "login", "--token"};
    if (hangUpIgnored) argv.insert(argv.begin(), {"sh", "-c", "trap '' HUP; exec \"$@\"", "sh"});
    int terminal = -1;
    pid_t pid = e2e::SpawnOnTerminal(argv, env_.env, "", nullptr, terminal);
    ASSERT_GE(pid, 0);
    std::string shown;
    ASSERT_TRUE(waitForText(terminal, shown, "Paste your token: ")) << shown;
    ASSERT_TRUE(echoGoesOff(terminal));
    if (hangUpIgnored) {
      kill(pid, SIGHUP);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "ended by a hang-up it should ignore";
    }
    ASSERT_EQ(write(terminal, "tok-hidden-prompt\n", 18), 18);
    EXPECT_TRUE(waitForText(terminal, shown, "Token saved")) << shown;
    EXPECT_EQ(waitForExit(pid), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO);
    close(terminal);
    EXPECT_EQ(e2e::ReadFile(env_.credentials_path()), "tok-hidden-prompt");
    e2e::ExpectNoSecretFor(env_, shown, "the terminal of auth login --token");
  }
}

// A download whose parent ignores hang-ups goes on after one; an interrupt then still removes
// its partial file.
TEST_F(PosixPlatform, DownloadKeepsAnIgnoredHangUpIgnored) {
  e2e::RawServer storage(
      "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 1048576\r\n\r\n" +
          std::string(70000, 'z'),
      /*hold=*/true);
  nlohmann::json detail = {
      {"assets", {{{"name", "app.zip"}, {"download_url", storage.Origin() + "/app.zip"}}}}};
  forge_.On("GET", "/api/o/r/releases/1.json", forge::Json(detail.dump()));
  e2e::TempDir dir;
  e2e::Child cli(
      {"sh", "-c", "trap '' HUP; exec \"$@\"", "sh", e2e::CliPath(), "release", "+download", "--id",
       "1", "--asset", "app.zip", "--dir", dir.path(), "--owner", "o", "--repo", "r"},
      env_.env, env_.home());
  for (int i = 0; i < 1000 && storage.connections() == 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(storage.connections(), 1);
  cli.Signal(SIGHUP);
  EXPECT_EQ(cli.Wait(0.5), std::nullopt) << "ended by a hang-up it should ignore";
  cli.Signal(SIGTERM);
  ASSERT_EQ(cli.Wait(10), 128 + SIGTERM);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A new file takes its permission bits from the file-creation mask, as any program's would.
TEST_F(PosixPlatform, NewDownloadFollowsTheFileCreationMask) {
  forge_.On("GET", "/api/o/r/releases/1.json",
            forge::Json(R"({"assets":[{"name":"app.zip","download_url":")" + forge_.Origin() +
                        R"(/files/app.zip"}]})"));
  forge_.On("GET", "/files/app.zip", {.body = "zip"});
  e2e::ProcOptions opts{.cwd = env_.home(), .env = env_.env};
  e2e::ProcResult res = e2e::RunProcess(
      {"sh", "-c", "umask 002; exec \"$@\"", "sh", e2e::CliPath(), "release", "+download", "--id",
       "1", "--asset", "app.zip", "--owner", "o", "--repo", "r"},
      opts);
  ASSERT_EQ(res.exit_code, 0) << res.err;
  struct stat st {};
  ASSERT_EQ(stat((env_.home() + "/app.zip").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// A download that the system refuses to write in full (here: past the file-size limit of a
// parent that ignores SIGXFSZ, as a full disk would) fails with the system's words, leaves no
// partial file and keeps the file it would have replaced.
TEST_F(PosixPlatform, DownloadThatCannotBeWrittenFailsAndKeepsTheOldFile) {
  forge_.On("GET", "/api/o/r/releases/1.json",
            forge::Json(R"({"assets":[{"name":"app.zip","download_url":")" + forge_.Origin() +
                        R"(/files/app.zip"}]})"));
  forge_.On("GET", "/files/app.zip", {.body = std::string(64 * 1024, 'z')});
  e2e::TempDir dir;
  e2e::WriteFile(dir.Join("app.zip"), "keep me");
  e2e::ProcOptions opts{.cwd = env_.home(), .env = env_.env};
  e2e::ProcResult res =
      e2e::RunProcess({"sh", "-c", "trap '' XFSZ; ulimit -f 16; exec \"$@\"", "sh", e2e::CliPath(),
                       "release", "+download", "--id", "1", "--asset", "app.zip", "--dir",
                       dir.path(), "--owner", "o", "--repo", "r"},
                      opts);
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "failed to write file: write " + dir.Join("app.zip") + ": file too large\n");
  EXPECT_EQ(e2e::ReadFile(dir.Join("app.zip")), "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Starts `words` with the complete environment `env`, after `prepare` has run in the child (to
// set what a parent would leave it: signal dispositions, standard streams).
template <typename Prepare>
pid_t startPrepared(std::vector<std::string> words, const std::map<std::string, std::string>& env,
                    const Prepare& prepare) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> vars;
  for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    prepare();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// A parent that ignores SIGCHLD (whose children are then reaped unseen) does not hide git's
// status from us: the remote it names is used.
TEST_F(PosixPlatform, GitsStatusIsSeenUnderAParentThatIgnoresChildren) {
  fakeGit("echo https://host/team/tool.git\n");
  std::string errPath = env_.home() + "/stderr.log";
  pid_t pid = startPrepared({e2e::CliPath(), "repo", "+info"}, env_.env, [&] {
    signal(SIGCHLD, SIG_IGN);
    dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitForExit(pid), 0) << e2e::ReadFile(errPath);
  ASSERT_EQ(forge_.Requests().size(), 1u);
  EXPECT_EQ(forge_.Requests()[0].path, "/api/team/tool.json");
}

// A parent may close our standard input: the file the configuration is then written to may get
// descriptor 0, which is a file like any other.
TEST_F(PosixPlatform, SavesAConfigurationWithoutStandardInput) {
  std::string config = env_.config_dir() + "/config.yaml";
  fs::remove(config);
  e2e::ProcOptions opts{.cwd = env_.home(), .env = env_.env};
  e2e::ProcResult res = e2e::RunProcess(
      {"sh", "-c", "exec \"$@\" <&-", "sh", e2e::CliPath(), "config", "init"}, opts);
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_NE(e2e::ReadFile(config).find("default_format: table\n"), std::string::npos);
}

// The MCP server writes its answers into a pipe whose reader has gone: it is not ended by
// SIGPIPE (which it must not inherit as ignored to show this) but reads on to the end of input.
TEST_F(PosixPlatform, McpServerOutlivesAReaderThatWentAway) {
  std::string input;
  for (int i = 0; i < 200; i++) {
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"ping"})"
             "\n";
  }
  e2e::WriteFile(env_.home() + "/input", input);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);  // nobody reads the answers
  std::string inputPath = env_.home() + "/input";
  pid_t pid = startPrepared({e2e::CliPath(), "mcp", "serve"}, env_.env, [&] {
    signal(SIGPIPE, SIG_DFL);
    int in = open(inputPath.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
  });
  close(out[1]);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitForExit(pid), 0);
}

}  // namespace
