// The dashboard server as a process: a copy of `showcase` in a temporary directory, beside a
// stand-in quorvik-cli (a shell script; for the Windows build its twin tests/windows/cli_stub)
// that records its arguments and behaves as its first argument asks.
#ifdef SHOWCASE_PATH

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/showcase_process.h"
#include "e2e/spawn.h"
#include "forge/forge.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Records its arguments NUL-separated in $STUB_DIR/argv, then acts on its first argument.
const char kStubScript[] = R"STUB(#!/bin/sh
printf '%s\0' "$@" > "$STUB_DIR/argv"
case "$1" in
  envelope) printf '%s\n' '{"ok":true,"data":{"b":1.50,"a":"<x> & y"},"meta":{"n":1e21,"m":0.0000001,"i":12,"f":-2.5e-3,"big":12345678901234567890,"e20":1e20,"small":0.000001}}' ;;
  table) printf 'ID  TITLE\n--  -----\n1   first issue\n\n' ;;
  fail) echo "partial output"; echo "Error: boom" >&2; exit 1 ;;
  quietfail) exit 3 ;;
  mixed) echo one; echo two >&2; echo three ;;
  latin1) printf 'caf\351 ok\n' ;;
  twovalues) echo '{"a":1}'; echo '{"b":2}' ;;
  where) printf '%s|%s' "$PWD" "$STUB_MARK"; cat ;;
  colour) printf '%s|%s' "$NO_COLOR" "$CLICOLOR_FORCE" ;;
  name) echo "$STUB_NAME" ;;
  sockets) for f in /proc/$$/fd/*; do readlink "$f"; done | grep -c '^socket:'; exit 0 ;;
  signals) printf '{"blocked":"%s","ignored":"%s"}\n' "$(sed -n 's/^SigBlk:\t//p' /proc/$$/status)" \
             "$(sed -n 's/^SigIgn:\t//p' /proc/$$/status)" ;;
  hang)
    : > "$STUB_DIR/started.$4"
    while [ ! -e "$STUB_DIR/gate" ]; do sleep 0.05; done
    echo "{\"done\":\"$4\"}" ;;
  *) echo '{}' ;;
esac
)STUB";

std::string encode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

void writeExecutable(const std::string& path, const std::string& content) {
  e2e::WriteFile(path, content);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A PATH value for the server: the Windows build under wine takes its search path from WINEPATH
// (in Windows form), not from PATH.
void setSearchPath(std::map<std::string, std::string>& env, const std::string& path) {
  env["PATH"] = path;
  if (!e2e::TargetIsWindows()) return;
  std::string windows;
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find(':', start), path.size());
    if (!windows.empty()) windows += ';';
    windows += "Z:" + e2e::AsPrinted(path.substr(start, end - start));
    start = end + 1;
  }
  env["WINEPATH"] = windows;
}

// A running copy of showcase. The layout below the temporary directory:
//   app/bin/showcase        the server
//   app/bin/quorvik-cli     the stand-in (unless a test arranges other candidates)
//   work/                   the server's working directory
class Dashboard {
 public:
  Dashboard() {
    fs::create_directories(binDir());
    fs::create_directories(workDir());
    fs::copy_file(e2e::ShowcasePath(), binDir() + "/" + e2e::ProgramName("showcase"));
  }
  ~Dashboard() { Stop(); }

  std::string root() const { return dir_.path(); }
  std::string binDir() const { return dir_.Join("app/bin"); }
  std::string workDir() const { return dir_.Join("work"); }
  std::string stubDir() const { return dir_.path(); }
  int port() const { return port_; }

  // A copy of the stand-in that answers the "name" module with `name`.
  void PlaceStub(const std::string& path, const std::string& name = "stub") {
    if (e2e::TargetIsWindows()) {
      const char* stub = std::getenv("QUORVIK_E2E_CLI_STUB");
      if (stub == nullptr) {
        ADD_FAILURE() << "QUORVIK_E2E_CLI_STUB names the Windows stand-in (tests/windows)";
        return;
      }
      fs::create_directories(fs::path(path).parent_path());
      fs::copy_file(stub, path);
      e2e::WriteFile(path + ".name", name);
      return;
    }
    std::string script = kStubScript;
    script.insert(script.find('\n') + 1, "STUB_NAME='" + name + "'\n");
    writeExecutable(path, script);
  }

  // Starts the server on a free port; when another process took that port in the meantime and
  // the server exits, it tries again with another one.
  void Start(std::map<std::string, std::string> extraEnv = {}) {
    for (int attempt = 0; attempt < 3; attempt++) {
      if (startOnce(extraEnv)) return;
    }
    FAIL() << "showcase did not start listening; stderr: " << Log();
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The server's standard input from the next start on (the null device unless set).
  void SetInput(const std::string& path) { input_ = path; }

  // The access token of this start, from the second line of standard output.
  const std::string& token() const { return token_; }
  // A request that carries the access token, as the page sends it.
  e2e::HttpReply Get(const std::string& target, std::vector<std::string> headers = {}) const {
    headers.insert(headers.begin(), "X-Showcase-Token: " + token_);
    return e2e::HttpRequest(port_, "GET", target, headers);
  }
  json Run(const std::string& query) const {
    e2e::HttpReply a = Get("/api/run?" + query);
    EXPECT_EQ(a.status, 200) << query;
    return json::parse(a.body, nullptr, false);
  }

  // The arguments of the stand-in's last start, or nullopt when it never started.
  std::optional<std::vector<std::string>> LastArgv() const {
    std::string path = dir_.Join("argv");
    if (!e2e::FileExists(path)) return std::nullopt;
    std::string raw = e2e::ReadFile(path);
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(raw.substr(start, end - start));
    }
    return args;
  }
  void ForgetArgv() const { fs::remove(dir_.Join("argv")); }

  std::string StartOutput() const { return e2e::ReadFile(dir_.Join("stdout.log")); }
  std::string Log() const { return e2e::ReadFile(dir_.Join("stderr.log")); }

 private:
  bool startOnce(const std::map<std::string, std::string>& extraEnv) {
    Stop();
    port_ = e2e::FreeLoopbackPort();
    std::map<std::string, std::string> env = {
        {"PORT", std::to_string(port_)},
        {"STUB_DIR", stubDir()},
        {"STUB_MARK", "inherited"},
    };
    setSearchPath(env, "/usr/bin:/bin");
    for (auto& [k, v] : extraEnv) {
      if (k == "PATH") {
        setSearchPath(env, v);
      } else {
        env[k] = v;
      }
    }
    e2e::AddRunnerEnvironment(env);
    pid_ = e2e::Spawn(e2e::Launch(binDir() + "/" + e2e::ProgramName("showcase")), env,
                      {e2e::Stream::ReadFrom(input_), e2e::Stream::WriteTo(dir_.Join("stdout.log")),
                       e2e::Stream::WriteTo(dir_.Join("stderr.log")), workDir()});
    if (pid_ < 0) return false;
    // Wait until it prints the address with the token, which it does once the port is bound
    // (bounded, in case it never does).
    for (int i = 0; i < 500; i++) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      token_ = e2e::TokenFromStartOutput(StartOutput());
      if (!token_.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  e2e::TempDir dir_;
  std::string input_ = "/dev/null";
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

class ShowcaseServer : public ::testing::Test {
 protected:
  void SetUp() override {
    app.PlaceStub(app.binDir() + "/" + e2e::ProgramName("quorvik-cli"));
    app.Start();
  }
  Dashboard app;
};

std::vector<std::string> withDefaults(std::vector<std::string> head, std::vector<std::string> tail,
                                      const std::string& repo = "quorvik-cli") {
  std::vector<std::string> argv = {head[0],  head[1], "--owner",  "mirvo",
                                   "--repo", repo,    "--format", "json"};
  argv.insert(argv.end(), tail.begin(), tail.end());
  return argv;
}

std::string joined(const std::vector<std::string>& argv) {
  std::string text = "quorvik-cli";
  for (const auto& a : argv) text += " " + a;
  return text;
}

TEST_F(ShowcaseServer, BuildsTheArgumentVectorWithDefaults) {
  struct Case {
    std::string query;
    std::vector<std::string> argv;
  };
  const std::vector<Case> cases = {
      {"module=commit&command=list", withDefaults({"commit", "+list"}, {})},
      {"module=wiki&command=list", withDefaults({"wiki", "+list"}, {}, "quorvik_help_center")},
      {"module=wiki&command=view&repo=x", withDefaults({"wiki", "+view"}, {}, "x")},
      {"module=wikis&command=list", withDefaults({"wikis", "+list"}, {})},
      {"module=issue&command=view&owner=team&repo=tool&format=table",
       {"issue", "+view", "--owner", "team", "--repo", "tool", "--format", "table"}},
      {"module=a&module=b&command=c", withDefaults({"a", "+c"}, {})},
      {"module=commit&command=list&owner=&format=", withDefaults({"commit", "+list"}, {})},
  };
  for (const auto& c : cases) {
    app.ForgetArgv();
    json answer = app.Run(c.query);
    EXPECT_EQ(answer["ok"], true) << c.query;
    EXPECT_EQ(answer["command"], joined(c.argv)) << c.query;
    EXPECT_EQ(app.LastArgv(), c.argv) << c.query;
  }
  std::regex logLine(
      R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Running: )"
      R"(quorvik-cli commit \+list --owner mirvo --repo quorvik-cli --format json$)");
  std::string log = app.Log();
  std::string first = log.substr(0, log.find('\n'));
  EXPECT_TRUE(std::regex_match(first, logLine)) << log;
}

TEST_F(ShowcaseServer, SplitsTheArgumentTextLikeAShellWithoutEscapes) {
  struct Case {
    std::string args;
    std::vector<std::string> extra;
  };
  const std::vector<Case> cases = {
      {R"(--body "a b"  --limit 5)", {"--body", "a b", "--limit", "5"}},
      {R"("")", {}},
      {R"(a"b)", {"ab"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"(x "unclosed  y)", {"x", "unclosed  y"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"back\\slash 'single quoted' tab\there\nline",
       {"back\\slash", "'single", "quoted'", "tab\there\nline"}},
      {"<b>&amp;", {"<b>&amp;"}},
  };
  for (const auto& c : cases) {
    app.ForgetArgv();
    json answer = app.Run("module=issue&command=create&args=" + encode(c.args));
    EXPECT_EQ(app.LastArgv(), withDefaults({"issue", "+create"}, c.extra)) << c.args;
    EXPECT_EQ(answer["command"], joined(withDefaults({"issue", "+create"}, c.extra))) << c.args;
  }
  // "+" in a query stands for a space.
  app.Run("module=issue&command=create&args=--title+%22two+words%22");
  EXPECT_EQ(app.LastArgv(), withDefaults({"issue", "+create"}, {"--title", "two words"}));
}

TEST_F(ShowcaseServer, MissingModuleOrCommandRunsNothing) {
  const std::string expected =
      R"({"ok":false,"command":"","output":null,"error":"missing module or command"})"
      "\n";
  for (const std::string query : {"command=list", "module=commit", "module=&command=", ""}) {
    e2e::HttpReply a = app.Get("/api/run?" + query);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, expected) << query;
  }
  EXPECT_EQ(app.LastArgv(), std::nullopt);
  EXPECT_EQ(app.Log().find("Running"), std::string::npos);
}

// Module and command are the command words of the vector; an option there would turn the fixed
// words after it into option values, and the argument text could then pick any command.
TEST_F(ShowcaseServer, RunsOnlyPlainModuleAndCommandNames) {
  for (const std::string query :
       {"module=--owner&command=list", "module=issue&command=--help", "module=-x&command=list",
        "module=issue&command=li%20st", "module=is%2Fsue&command=list",
        "module=issue&command=l%3Bs", "module=%C3%A9&command=list", "module=issue&command=list%0A",
        "module=.&command=list", "module=issue&command=+list"}) {
    app.ForgetArgv();
    e2e::HttpReply a = app.Get("/api/run?" + query);
    EXPECT_EQ(a.status, 400) << query;
    json body = json::parse(a.body, nullptr, false);
    EXPECT_EQ(body["ok"], false) << query;
    EXPECT_EQ(body["command"], "") << query;
    EXPECT_EQ(body["output"], nullptr) << query;
    EXPECT_NE(body.value("error", "").find(R"(: use letters, digits, "-" and "_", not starting)"),
              std::string::npos)
        << a.body;
    EXPECT_EQ(app.LastArgv(), std::nullopt) << query;
  }
  EXPECT_EQ(app.Log().find("Running"), std::string::npos) << app.Log();
  EXPECT_EQ(json::parse(app.Get("/api/run?module=--owner&command=x").body)["error"],
            R"(invalid module "--owner": use letters, digits, "-" and "_", not starting with "-")");
  // Names with digits, "-" and "_" are fine.
  EXPECT_EQ(app.Run("module=issue_2-b&command=batch-close")["ok"], true);
}

// The attack itself, with the real program: "module=--owner" makes "+x" the owner, and the
// argument text then runs `config set base_url`, after which the next run would send the token to
// that server.
TEST(ShowcaseAttack, ModuleThatIsAnOptionCannotRunAnotherCommand) {
  e2e::ShowcaseProcess app;
  app.PlaceRealCli();
  std::string config = app.Join("cfg/config.yaml");
  e2e::WriteFile(config, "base_url: http://127.0.0.1:9/api\n");
  ASSERT_TRUE(app.Start({{"QUORVIK_CONFIG_DIR", app.Join("cfg")}, {"HOME", app.Join("")}}))
      << app.Log();
  e2e::HttpReply a = app.Get("/api/run?module=--owner&command=x&args=" +
                             encode("config set base_url http://attacker.example/api"));
  EXPECT_EQ(a.status, 400) << a.body;
  EXPECT_EQ(e2e::ReadFile(config), "base_url: http://127.0.0.1:9/api\n");
  EXPECT_EQ(app.Log().find("Running"), std::string::npos) << app.Log();
}

// The log quotes what a request chose, as the "Refused:" lines do: a line break, an escape
// sequence or a quote cannot forge a log line or hide where an argument ends.
TEST_F(ShowcaseServer, LogLineQuotesTheArgumentsSoARequestCannotForgeOne) {
  std::string forged = "x\n2026/01/01 00:00:00 Running: quorvik-cli auth logout\x1b]0;t\x07";
  json answer = app.Run("module=issue&command=create&args=" +
                        encode("--title \"" + forged + "\" --body a\"\"b --label \"\\ z\"" +
                               " --milestone az.AZ_09+-/:,=@%"));
  // The answer's command text is unchanged: arguments joined with blanks.
  EXPECT_EQ(answer["command"], joined(withDefaults({"issue", "+create"},
                                                   {"--title", forged, "--body", "ab", "--label",
                                                    "\\ z", "--milestone", "az.AZ_09+-/:,=@%"})));
  std::string log = app.Log();
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)\n$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(log, m, line)) << log;
  // Letters, digits and the marks "-_+./:,=@%" need no quotes.
  EXPECT_EQ(m[1].str(),
            "Running: quorvik-cli issue +create --owner mirvo --repo quorvik-cli --format json "
            R"(--title "x\x0a2026/01/01 00:00:00 Running: quorvik-cli auth logout\x1b]0;t\x07" )"
            R"(--body ab --label "\\ z" --milestone az.AZ_09+-/:,=@%)");
}

TEST_F(ShowcaseServer, WrapsOutputsAndFailuresInTheRunResult) {
  const std::string tail = " --owner mirvo --repo quorvik-cli --format ";
  struct Case {
    std::string query;
    std::string body;
  };
  const std::vector<Case> cases = {
      // Parsed and written again: keys sorted, numbers in shortest form, markup characters
      // escaped.
      {"module=envelope&command=list",
       R"({"ok":true,"command":"quorvik-cli envelope +list)" + tail +
           R"(json","output":{"data":{"a":"\u003cx\u003e \u0026 y","b":1.5},)"
           R"("meta":{"big":12345678901234567000,"e20":100000000000000000000,"f":-0.0025,"i":12,)"
           R"("m":1e-7,"n":1e+21,"small":0.000001},"ok":true}})"},
      // Not JSON: the trimmed text.
      {"module=table&command=list&format=table",
       R"({"ok":true,"command":"quorvik-cli table +list)" + tail +
           R"(table","output":"ID  TITLE\n--  -----\n1   first issue"})"},
      {"module=twovalues&command=x", R"({"ok":true,"command":"quorvik-cli twovalues +x)" + tail +
                                         R"(json","output":"{\"a\":1}\n{\"b\":2}"})"},
      // Bytes that are not UTF-8 are replaced, not passed on.
      {"module=latin1&command=x", R"({"ok":true,"command":"quorvik-cli latin1 +x)" + tail +
                                      R"(json","output":"caf\ufffd ok"})"},
      // Standard output and error together, in the order written.
      {"module=mixed&command=x", R"({"ok":true,"command":"quorvik-cli mixed +x)" + tail +
                                     R"(json","output":"one\ntwo\nthree"})"},
      {"module=fail&command=x",
       R"({"ok":false,"command":"quorvik-cli fail +x)" + tail +
           R"(json","output":null,"error":"partial output\nError: boom"})"},
      // A failure without output leaves `error` out.
      {"module=quietfail&command=x",
       R"({"ok":false,"command":"quorvik-cli quietfail +x)" + tail + R"(json","output":null})"},
  };
  for (const auto& c : cases) {
    e2e::HttpReply a = app.Get("/api/run?" + c.query);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(a.body, c.body + "\n") << c.query;
  }
}

TEST_F(ShowcaseServer, ChildKeepsTheServersEnvironmentAndDirectoryWithEmptyInput) {
  // The stand-in ends with `cat`: it returns at once only when standard input is empty.
  json answer = app.Run("module=where&command=x");
  std::string work = fs::canonical(app.workDir()).string();
  if (e2e::TargetIsWindows()) work = "Z:" + e2e::AsPrinted(work);  // wine's drive for "/"
  EXPECT_EQ(answer["output"], work + "|inherited");
  // Nor does it inherit the server's sockets: a child that outlives the server would keep the
  // port, and one that hangs would keep other clients' connections open. (The Windows stand-in
  // cannot count them; there only the pipe and the null device are handed to the child.)
  if (!e2e::TargetIsWindows()) {
    EXPECT_EQ(app.Run("module=sockets&command=x")["output"], 0);
  }
}

// A run starts with SIGPIPE at its default (the server ignores it; a command whose reader goes
// away ends as it would in a shell) and no signal blocked, whatever the server was started with
// blocked, while what the server's starter ignored, as nohup does the hangup, stays ignored.
TEST_F(ShowcaseServer, ChildKeepsTheStartersIgnoredSignalsButSIGPIPEAndBlocksNone) {
  if (e2e::TargetIsWindows()) GTEST_SKIP() << "no POSIX signals there";
  const int ignored[] = {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM, SIGWINCH};
  uint64_t inherited = 0;
  for (int sig : ignored) {
    signal(sig, SIG_IGN);
    if (sig != SIGPIPE) inherited |= uint64_t{1} << (sig - 1);
  }
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  app.Start();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  for (int sig : ignored) {
    if (sig != SIGPIPE) signal(sig, SIG_DFL);  // the harness keeps SIGPIPE ignored
  }
  json sets = app.Run("module=signals&command=x")["output"];
  ASSERT_TRUE(sets.is_object()) << sets;
  EXPECT_EQ(std::stoull(sets.value("blocked", "x"), nullptr, 16), 0u) << sets;
  // Of the ordinary signals, 1 to 31: the C library leaves its own ones above them ignored.
  uint64_t ignoredNow = std::stoull(sets.value("ignored", "x"), nullptr, 16) & 0x7fffffffu;
  EXPECT_EQ(ignoredNow, inherited) << sets;
}

// A starter that ignores SIGCHLD (whose children the system then reaps unseen) does not hide how
// a run ended: a run that succeeds is answered ok, one that fails is not.
TEST_F(ShowcaseServer, RunsEndAsTheyEndUnderAStarterThatIgnoresChildren) {
  if (e2e::TargetIsWindows()) GTEST_SKIP() << "no POSIX signals there";
  signal(SIGCHLD, SIG_IGN);
  app.Start();
  signal(SIGCHLD, SIG_DFL);
  EXPECT_EQ(app.Run("module=envelope&command=x")["ok"], true);
  EXPECT_EQ(app.Run("module=fail&command=x")["ok"], false);
}

// The child's standard input is the null device, not the server's own: a command that reads it
// gets nothing, even when the server was started with input waiting.
TEST_F(ShowcaseServer, ChildReadsNothingOfTheServersInput) {
  e2e::WriteFile(app.root() + "/input", "the server's input\n");
  app.SetInput(app.root() + "/input");
  app.Start();
  std::string work = fs::canonical(app.workDir()).string();
  if (e2e::TargetIsWindows()) work = "Z:" + e2e::AsPrinted(work);
  EXPECT_EQ(app.Run("module=where&command=x")["output"], work + "|inherited");
}

// The page shows a run's output as text or as an HTML table: however the user's environment asks
// for colour (CLICOLOR_FORCE), the runs print none.
TEST_F(ShowcaseServer, RunsPrintNoColourCodes) {
  app.Start({{"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(app.Run("module=colour&command=x")["output"], "1|1");
}

TEST_F(ShowcaseServer, ServesThePageOnEveryOtherPathAndMethod) {
  std::string page = e2e::ReadFile(TEST_SOURCE_DIR "/../src/showcase/page/index.html");
  ASSERT_FALSE(page.empty());
  for (const std::string target : {"/", "/x", "/api/run/", "/api", "/index.html?module=a"}) {
    e2e::HttpReply a = app.Get(target);
    EXPECT_EQ(a.status, 200) << target;
    EXPECT_EQ(a.Header("Content-Type"), "text/html; charset=utf-8") << target;
    EXPECT_TRUE(a.body == page) << target;
  }
  e2e::HttpReply posted =
      e2e::HttpRequest(app.port(), "POST", "/api/run?module=commit&command=list",
                       {"X-Showcase-Token: " + app.token()});
  EXPECT_EQ(json::parse(posted.body)["ok"], true);
  // No other site may frame the page and lure the user into pressing a run button.
  EXPECT_EQ(app.Get("/").Header("X-Frame-Options"), "DENY");
}

TEST_F(ShowcaseServer, RefusesRequestsFromOtherSites) {
  const std::string port = std::to_string(app.port());
  struct Case {
    std::vector<std::string> headers;
    int status;
  };
  const std::vector<Case> cases = {
      // The page itself and local tools.
      {{}, 200},
      {{"Host: localhost:" + port, "Sec-Fetch-Site: same-origin"}, 200},
      {{"Host: [::1]:" + port}, 200},
      {{"Host: LocalHost:" + port, "Origin: http://localhost:" + port}, 200},
      {{"Origin: http://127.0.0.1:" + port, "Sec-Fetch-Site: none"}, 200},
      // Scheme and site words are compared without regard to case.
      {{"Origin: HTTP://127.0.0.1:" + port}, 200},
      {{"Sec-Fetch-Site: Same-Origin"}, 200},
      // A DNS name rebound to 127.0.0.1, or the right name with another port.
      {{"Host: attacker.example:" + port}, 403},
      {{"Host: localhost:1"}, 403},
      {{"Host: localhost"}, 403},
      {{"Host:"}, 403},
      // Another site's page.
      {{"Origin: http://attacker.example"}, 403},
      {{"Origin: http://localhost:1"}, 403},
      {{"Origin: https://localhost:" + port}, 403},
      {{"Origin: null"}, 403},
      {{"Sec-Fetch-Site: cross-site"}, 403},
      // Another port of localhost is the same site but not this dashboard.
      {{"Sec-Fetch-Site: same-site"}, 403},
  };
  for (const auto& c : cases) {
    app.ForgetArgv();
    e2e::HttpReply a = app.Get("/api/run?module=commit&command=list", c.headers);
    std::string label = c.headers.empty() ? "(none)" : c.headers.back();
    EXPECT_EQ(a.status, c.status) << label;
    EXPECT_EQ(app.LastArgv().has_value(), c.status == 200) << label;
    if (c.status == 403) {
      json body = json::parse(a.body, nullptr, false);
      EXPECT_EQ(body["ok"], false) << label;
      EXPECT_EQ(body["output"], nullptr) << label;
    }
  }
  std::string log = app.Log();
  EXPECT_NE(log.find(R"(Refused: host "attacker.example:)" + port + R"(" is not this server)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(R"(Refused: origin "http://attacker.example" is another site)"),
            std::string::npos);
  // The page stays reachable under any name; it carries no data.
  EXPECT_EQ(app.Get("/", {"Host: attacker.example"}).status, 200);
}

// Only who can read the address printed at start-up may run commands: any other local process
// or user reaches the port too, and through `args` could read and write the user's files.
TEST_F(ShowcaseServer, RunsOnlyWithThisStartsToken) {
  const std::string run = "/api/run?module=commit&command=list";
  std::string other = app.token();
  other.back() = other.back() == '0' ? '1' : '0';
  std::string upper = app.token();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string target;
    std::vector<std::string> headers;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {run, {}, "missing access token"},
      {run, {"X-Showcase-Token:"}, "missing access token"},
      {run, {"X-Showcase-Token: " + other}, "wrong access token"},
      {run, {"X-Showcase-Token: " + app.token().substr(1)}, "wrong access token"},
      {run, {"X-Showcase-Token: " + app.token() + "0"}, "wrong access token"},
      {run, {"X-Showcase-Token: " + upper}, "wrong access token"},
      // Only the header counts: not the query, not a cookie, not another header.
      {run + "&token=" + app.token(), {}, "missing access token"},
      {run, {"Cookie: token=" + app.token()}, "missing access token"},
      {run, {"Authorization: Bearer " + app.token()}, "missing access token"},
  };
  for (const auto& c : cases) {
    app.ForgetArgv();
    std::string label = c.headers.empty() ? c.target : c.headers.back();
    e2e::HttpReply a = e2e::HttpRequest(app.port(), "GET", c.target, c.headers);
    EXPECT_EQ(a.status, 403) << label;
    json body = json::parse(a.body, nullptr, false);
    EXPECT_EQ(body["ok"], false) << label;
    EXPECT_EQ(body["output"], nullptr) << label;
    EXPECT_EQ(body.value("error", ""),
              "request refused: " + c.refusal +
                  " (X-Showcase-Token): open the address with #token= that showcase printed at "
                  "start-up")
        << label;
    EXPECT_EQ(app.LastArgv(), std::nullopt) << label;
  }
  // The header name is case-insensitive, as every HTTP header name.
  EXPECT_EQ(e2e::HttpRequest(app.port(), "GET", run, {"x-showcase-token: " + app.token()}).status,
            200);
  EXPECT_EQ(app.Get(run).status, 200);
  // The page carries no data and needs no token.
  EXPECT_EQ(e2e::HttpRequest(app.port(), "GET", "/").status, 200);
  std::string log = app.Log();
  EXPECT_NE(log.find("Refused: missing access token\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Refused: wrong access token\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(app.token()), std::string::npos) << "the token shows in the log";
}

TEST(ShowcaseProcess, EveryStartHasAFreshToken) {
  Dashboard app;
  app.PlaceStub(app.binDir() + "/quorvik-cli");
  app.Start();
  std::string first = app.token();
  ASSERT_EQ(app.Get("/api/run?module=commit&command=list").status, 200);
  app.Start();
  EXPECT_NE(app.token(), first);
  EXPECT_EQ(e2e::HttpRequest(app.port(), "GET", "/api/run?module=commit&command=list",
                             {"X-Showcase-Token: " + first})
                .status,
            403);
  EXPECT_EQ(app.Get("/api/run?module=commit&command=list").status, 200);
}

TEST_F(ShowcaseServer, SlowRunsNeitherBlockNorDelayOtherRequests) {
  auto hung = [&](const std::string& tag) {
    return std::async(std::launch::async,
                      [this, tag] { return app.Run("module=hang&command=x&owner=" + tag); });
  };
  // Whatever happens below, the children are released before the futures are waited for.
  struct Release {
    std::string gate;
    ~Release() { e2e::WriteFile(gate, ""); }
  } release{app.stubDir() + "/gate"};
  auto first = hung("one");
  auto second = hung("two");
  auto startedBoth = [&] {
    return e2e::FileExists(app.stubDir() + "/started.one") &&
           e2e::FileExists(app.stubDir() + "/started.two");
  };
  for (int i = 0; i < 1000 && !startedBoth(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(startedBoth()) << "two children should run at once";
  // Both children are still blocked; other requests are answered meanwhile.
  EXPECT_EQ(app.Run("module=commit&command=list")["ok"], true);
  EXPECT_EQ(app.Get("/").status, 200);
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  e2e::WriteFile(release.gate, "");
  EXPECT_EQ(first.get()["output"], json({{"done", "one"}}));
  EXPECT_EQ(second.get()["output"], json({{"done", "two"}}));
}

TEST(ShowcaseProcess, PrintsTheStartLineAndListensOnLoopbackOnly) {
  Dashboard app;
  app.PlaceStub(app.binDir() + "/" + e2e::ProgramName("quorvik-cli"));
  app.Start();
  const std::string port = std::to_string(app.port());
  // The start line as specified, then the address to open, with this start's token.
  EXPECT_EQ(app.StartOutput(), "Showcase Dashboard running at http://localhost:" + port + "\n" +
                                   "http://localhost:" + port + "/#token=" + app.token() + "\n");
  EXPECT_TRUE(std::regex_match(app.token(), std::regex("[0-9a-f]{64}"))) << app.token();
  // 127.0.0.2 is this machine too, but not the address the server is bound to.
  int fd = e2e::ConnectLoopback(app.port(), "127.0.0.2");
  EXPECT_LT(fd, 0);
  if (fd >= 0) close(fd);
}

// The port is held by a plain listener, and by another dashboard, which must not share it.
TEST(ShowcaseProcess, ExitsWithStatusOneWhenThePortIsTaken) {
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  listen(holder, 1);
  socklen_t len = sizeof sa;
  getsockname(holder, reinterpret_cast<sockaddr*>(&sa), &len);
  Dashboard running;
  running.PlaceStub(running.binDir() + "/" + e2e::ProgramName("quorvik-cli"));
  running.Start();

  for (const std::string& port :
       {std::to_string(ntohs(sa.sin_port)), std::to_string(running.port())}) {
    e2e::ProcOptions opts;
    opts.env = {{"PATH", "/usr/bin:/bin"}, {"PORT", port}};
    e2e::AddRunnerEnvironment(opts.env);
    opts.timeout_seconds = 30;
    e2e::ProcResult r = e2e::RunProcess(e2e::Launch(e2e::ShowcasePath()), opts);
    EXPECT_EQ(r.exit_code, 1) << port;
    EXPECT_EQ(r.out, "Showcase Dashboard running at http://localhost:" + port + "\n");
    std::regex fatal(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} listen tcp 127\.0\.0\.1:)" + port +
                     ": .+\n$");
    EXPECT_TRUE(std::regex_match(r.err, fatal)) << r.err;
  }
  close(holder);
}

// Where the program is looked for: beside the server, its parent directory, the working
// directory, its parent, the search path; ".exe" before the plain name at each place.
TEST(ShowcaseProcess, FindsTheCommandLineProgramInCandidateOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> placed;  // relative to the temporary root, in creation order
    std::string runs;                 // the copy that answers
  };
  const std::vector<Case> cases = {
      {"beside, .exe first",
       {"app/bin/quorvik-cli", "app/bin/quorvik-cli.exe"},
       "app/bin/quorvik-cli.exe"},
      {"beside before parent",
       {"app/quorvik-cli.exe", "app/bin/quorvik-cli"},
       "app/bin/quorvik-cli"},
      {"parent directory", {"app/quorvik-cli", "work/quorvik-cli.exe"}, "app/quorvik-cli"},
      {"working directory", {"work/quorvik-cli", "quorvik-cli.exe"}, "work/quorvik-cli"},
      {"working directory's parent", {"quorvik-cli"}, "quorvik-cli"},
      // A bare name is looked up as NAME.exe on Windows.
      {"search path",
       {"path/" + e2e::ProgramName("quorvik-cli")},
       "path/" + e2e::ProgramName("quorvik-cli")},
  };
  for (const auto& c : cases) {
    Dashboard app;
    for (const auto& rel : c.placed) app.PlaceStub(app.root() + "/" + rel, rel);
    app.Start({{"PATH", app.root() + "/path:/usr/bin:/bin"}});
    json answer = app.Run("module=name&command=x");
    EXPECT_EQ(answer["output"], c.runs) << c.name;
  }
}

// The real program behind the dashboard: the argument vector the server builds reaches it
// unchanged, blanks, quotes, backslashes (also before a closing quote) and Chinese included.
TEST(ShowcaseProcess, ArgumentsReachTheRealProgramUnchanged) {
  forge::Forge forge;
  forge.SetDefault(forge::Json(R"({"status":0,"id":7})"));
  e2e::CliEnv user;
  user.SetBaseURL(forge.BaseURL());
  const std::string token = "cookie:sid=showcase-round-trip";
  e2e::RegisterSecret(token);
  Dashboard app;
  fs::copy_file(e2e::CliPath(), app.binDir() + "/" + e2e::ProgramName("quorvik-cli"));
  app.Start({{"QUORVIK_CONFIG_DIR", user.config_dir()}, {"QUORVIK_TOKEN", token}});

  const std::string args = R"(--title "C:\dir one\\" --body 中文\x"y  z"\)";
  json answer = app.Run("module=issue&command=create&owner=" + encode("te\"am") +
                        "&repo=" + encode("to ol") + "&args=" + encode(args));
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["output"]["data"]["id"], 7) << answer.dump();
  auto reqs = forge.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/api/v1/te%22am/to%20ol/issues.json");
  json body = json::parse(reqs[0].body, nullptr, false);
  EXPECT_EQ(body["subject"], "C:\\dir one\\\\") << reqs[0].body;
  EXPECT_EQ(body["description"], "中文\\xy  z\\") << reqs[0].body;
}

// What a run collects is bounded: a program that prints more than 16 MiB is ended and the run
// fails, however long it would go on, so that floods at once leave the server small. The
// modes are those of the Windows stand-in's load set (tests/windows/cli_stub.cpp), which prints
// 50 MB for "huge"; on Linux "endless" never stops by itself.
const char kFloodStub[] = R"STUB(#!/bin/sh
case "$1" in
  fast) printf '{"kind":"fast","tag":"%s"}\n' "$4" ;;
  deep) python3 -c "import sys; n=int(sys.argv[1]); sys.stdout.write('['*n + ']'*n + '\n')" "$6" ;;
  huge) head -c 50000000 /dev/zero | tr '\0' y ;;
  endless) exec yes flood ;;
esac
)STUB";

TEST(ShowcaseProcess, OutputPastTheLimitEndsTheRunWithAFailure) {
  e2e::ShowcaseProcess app;
  app.PlaceScript(kFloodStub);
  ASSERT_TRUE(app.Start({{"STUB_DIR", app.Join("")}})) << app.Log();
  auto answer = [](bool ok, const std::string& module, const std::string& owner,
                   const std::string& repo, const std::string& rest) {
    return std::string(R"({"ok":)") + (ok ? "true" : "false") + R"(,"command":"quorvik-cli )" +
           module + " +x --owner " + owner + " --repo " + repo + R"( --format json","output":)" +
           rest + "}\n";
  };
  const std::string ended = R"(null,"error":"output larger than 16 MiB: the command was ended")";

  std::vector<std::future<e2e::HttpReply>> floods;
  for (int i = 0; i < 4; i++) {
    floods.push_back(std::async(std::launch::async, [&app, i] {
      return app.Get("/api/run?module=huge&command=x&owner=t" + std::to_string(i));
    }));
  }
  for (int i = 0; i < 4; i++) {
    e2e::HttpReply a = floods[i].get();
    EXPECT_EQ(a.status, 200);
    ASSERT_TRUE(a.body == answer(false, "huge", "t" + std::to_string(i), "quorvik-cli", ended))
        << a.body.substr(0, 200);
  }
  EXPECT_NE(app.Log().find("Ended, its output passed 16 MiB: quorvik-cli huge +x --owner t0 "),
            std::string::npos)
      << app.Log();
  // The most the server ever held, in KiB (Linux only).
  auto peak = [&app]() -> size_t {
    if (e2e::TargetIsWindows()) return 0;
    std::string status = e2e::ReadFile("/proc/" + std::to_string(app.pid()) + "/status");
    size_t at = status.find("VmHWM:");
    return at == std::string::npos ? SIZE_MAX : std::stoul(status.substr(at + 6));
  };
  // Four outputs up to the limit and what the server needs itself, not four times 50 MB several
  // times over (without the limit: above 2 GB). AddressSanitizer's shadow memory and quarantine
  // add to what any allocation costs.
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kScale = 4;
#else
  constexpr size_t kScale = 1;
#endif
  EXPECT_LT(peak(), kScale * 128u * 1024);
  if (!e2e::TargetIsWindows()) {
    EXPECT_EQ(app.Get("/api/run?module=endless&command=x").body,
              answer(false, "endless", "mirvo", "quorvik-cli", ended));
  }

  // Nesting this deep is passed on as text: outputs of 2n + 1 bytes, just below and just above
  // the limit. Too deep is seen before anything is built (parsed, the brackets would take some
  // forty times their size).
  const size_t below = (16u << 20) / 2 - 1;
  for (size_t n : {below, below + 1}) {
    SCOPED_TRACE(n);
    e2e::HttpReply a = app.Get("/api/run?module=deep&command=x&repo=" + std::to_string(n));
    std::string text = "\"" + std::string(n, '[') + std::string(n, ']') + "\"";
    EXPECT_TRUE(a.body ==
                answer(n == below, "deep", "mirvo", std::to_string(n), n == below ? text : ended))
        << a.body.substr(0, 200);
  }
  EXPECT_LT(peak(), kScale * 256u * 1024);
  EXPECT_EQ(app.Get("/api/run?module=fast&command=x&owner=after").body,
            answer(true, "fast", "after", "quorvik-cli", R"({"kind":"fast","tag":"after"})"));
}

TEST(ShowcaseProcess, ProgramThatCannotStartGivesAFailureWithoutText) {
  // The status test accepts a directory, which then cannot be executed.
  Dashboard app;
  fs::create_directories(app.binDir() + "/quorvik-cli");
  app.PlaceStub(app.root() + "/path/quorvik-cli");
  app.Start({{"PATH", app.root() + "/path:/usr/bin:/bin"}});
  e2e::HttpReply a = app.Get("/api/run?module=commit&command=list");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"ok":false,"command":"quorvik-cli commit +list --owner mirvo --repo )"
                    R"(quorvik-cli --format json","output":null})"
                    "\n");
  EXPECT_EQ(app.LastArgv(), std::nullopt);
}

// Found through PATH, the program is looked up at every start: once it is gone, a run fails at
// once, and a run started before goes on to its own end and its own answer.
TEST(ShowcaseProcess, RunThatCannotStartLeavesTheRunningOnesAlone) {
  if (e2e::TargetIsWindows()) GTEST_SKIP() << "a running program's file cannot be removed there";
  Dashboard app;
  const std::string stub = app.root() + "/path/quorvik-cli";
  app.PlaceStub(stub);
  app.Start({{"PATH", app.root() + "/path:/usr/bin:/bin"}});
  // Whatever happens below, the child is released before the future is waited for.
  struct Release {
    std::string gate;
    ~Release() { e2e::WriteFile(gate, ""); }
  } release{app.stubDir() + "/gate"};
  auto hung =
      std::async(std::launch::async, [&app] { return app.Run("module=hang&command=x&owner=one"); });
  const std::string started = app.stubDir() + "/started.one";
  for (int i = 0; i < 1000 && !e2e::FileExists(started); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(e2e::FileExists(started));

  fs::remove(stub);
  // Answered while the other child still waits for its gate.
  EXPECT_EQ(app.Get("/api/run?module=commit&command=list").body,
            R"({"ok":false,"command":"quorvik-cli commit +list --owner mirvo --repo )"
            R"(quorvik-cli --format json","output":null})"
            "\n");
  e2e::WriteFile(release.gate, "");
  json answer = hung.get();
  EXPECT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["output"], json({{"done", "one"}}));
}

}  // namespace

#endif  // SHOWCASE_PATH
