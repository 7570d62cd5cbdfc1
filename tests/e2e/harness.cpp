#include "e2e/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "e2e/spawn.h"

namespace e2e {

namespace {

std::string joinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += " " + a;
  return out;
}

// Adds the flag to the descriptor's current ones, since F_SETFL replaces the whole set.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

ProcResult RunProcess(const std::vector<std::string>& argv, const ProcOptions& opts) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  int rc = 0;
  pid_t pid = Spawn(
      argv, opts.env,
      {Stream::Descriptor(in[0]), Stream::Descriptor(out[1]), Stream::Descriptor(err[1]), opts.cwd},
      &rc);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProcResult result;
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    result.err = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }

  signal(SIGPIPE, SIG_IGN);
  setNonBlocking(in[1]);
  size_t written = 0;
  if (opts.input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeout_seconds);
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, n, left) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; i++) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], opts.input.data() + written, opts.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == opts.input.size()) {
          close(in[1]);
          in[1] = -1;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out[0] ? result.out : result.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        if (fds[i].fd == out[0])
          outOpen = false;
        else
          errOpen = false;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = ExitCode(status);
  if (!opts.allow_secret_output) {
    auto token = opts.env.find("QUORVIK_TOKEN");
    std::string envToken = token == opts.env.end() ? std::string() : token->second;
    ExpectNoSecret(result.out, "the standard output of:" + joinArgs(argv), envToken);
    ExpectNoSecret(result.err, "the standard error of:" + joinArgs(argv), envToken);
  }
  return result;
}

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so the template must be a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overloads keep the directory walk from throwing out of the destructor; an error
  // ends the scan and removal still follows.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".log") {
      ExpectNoSecret(ReadFile(it->path().string()), "the captured log " + it->path().string());
    }
  }
  ec.clear();
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
  // SetBaseURL relies on this, as the configuration directory does not exist in a new CliEnv.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

// A file that cannot be opened reads as an empty string, so callers that must tell the two apart
// ask FileExists first.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

ProcResult RunOnTerminal(const CliEnv& env, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& dialog) {
  int master = -1;
  pid_t pid = SpawnOnTerminal(Launch(CliPath(), args), env.env, env.cwd, nullptr, master);
  ProcResult res;
  size_t step = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 200) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      res.out.append(buf, static_cast<size_t>(n));
    }
    if (step < dialog.size() && res.out.find(dialog[step].first) != std::string::npos) {
      // A hidden answer is typed only once echo is off: typed earlier it would be echoed, and
      // switching echo off (which flushes pending input) would discard it.
      termios t{};
      if (TargetIsWindows()) {
        // wine's console reads the terminal raw, but switches it so only once a line is read;
        // typed before, the line would pass the terminal's own line editing first.
        for (int i = 0; i < 2000 && tcgetattr(master, &t) == 0 && (t.c_iflag & ICRNL); i++) {
          usleep(1000);
        }
      } else if (dialog[step].first.find("Password") != std::string::npos) {
        // A loaded machine (the sanitizer build beside other suites) may take seconds to get
        // there, so wait for it up to the dialog's own deadline.
        while (std::chrono::steady_clock::now() < deadline && tcgetattr(master, &t) == 0 &&
               (t.c_lflag & ECHO)) {
          usleep(1000);
        }
      }
      std::string line = dialog[step].second + (TargetIsWindows() ? "\r" : "\n");
      if (write(master, line.data(), line.size()) < 0) break;
      step++;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  res.exit_code = ExitCode(status);
  // The transcript is captured output like any other: no credential may show in it.
  ExpectNoSecretFor(env, res.out, "the terminal of a quorvik-cli run");
  return res;
}

ProcResult ShowOnTerminal(const CliEnv& env, const std::vector<std::string>& args, int columns,
                          const std::map<std::string, std::string>& extra_env) {
  winsize size{};
  size.ws_row = 50;
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  std::map<std::string, std::string> all = env.env;
  for (const auto& [k, v] : extra_env) all[k] = v;
  pid_t pid = SpawnOnTerminal(Launch(CliPath(), args), all, env.home(), &size, master);
  ProcResult res;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 200) <= 0) continue;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    res.out.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  res.exit_code = ExitCode(status);
  for (size_t at; (at = res.out.find("\r\n")) != std::string::npos;) res.out.erase(at, 1);
  // wine's console hides the cursor while it draws.
  if (TargetIsWindows()) {
    res.out = std::regex_replace(res.out, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
  }
  ExpectNoSecretFor(env, res.out, "the terminal of a quorvik-cli run");
  return res;
}

namespace {

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

std::string CliPath() { return envOr("QUORVIK_E2E_CLI", QUORVIK_CLI_PATH); }

std::string ShowcasePath() {
#ifdef SHOWCASE_PATH
  return envOr("QUORVIK_E2E_SHOWCASE", SHOWCASE_PATH);
#else
  return envOr("QUORVIK_E2E_SHOWCASE", "");
#endif
}

std::vector<std::string> Launch(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  std::istringstream runner(envOr("QUORVIK_E2E_RUNNER", ""));
  for (std::string word; runner >> word;) argv.push_back(word);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

void AddRunnerEnvironment(std::map<std::string, std::string>& env) {
  for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINESERVER"}) {
    if (const char* value = std::getenv(name)) env.emplace(name, value);
  }
}

bool TargetIsWindows() { return CliPath().ends_with(".exe"); }

std::string AsPrinted(std::string path) {
  if (TargetIsWindows()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string FileNotFoundText() {
  return TargetIsWindows() ? "file not found" : "no such file or directory";
}

std::string ProgramName(const std::string& name) {
  return TargetIsWindows() ? name + ".exe" : name;
}

namespace {

// Applied to each part and form separately: for "cookie:a=b" the 10-byte whole is checked, but
// "a=b" and "b" are not.
constexpr size_t kMinSecretLength = 6;

struct SecretRegistry {
  std::mutex mu;
  std::vector<std::string> registered;  // by the test
  std::vector<std::string> collected;   // tokens and credentials seen while it ran
};

SecretRegistry& secretRegistry() {
  // Built on first use, so it is ready even for calls made during static initialization.
  static SecretRegistry registry;
  return registry;
}

// The escaping of a URL query component: the form a token takes in an access_token parameter.
std::string queryEscape(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because isalnum is undefined for negative values and the shift below must yield an
  // index from 0 to 15. For example '=' is 0x3D and becomes "%3D".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

// `secret` and the texts that give it away: for a cookie credential the pairs after the prefix
// and each cookie value; each also in its query-escaped form.
void addWithParts(const std::string& secret, std::vector<std::string>& out) {
  std::vector<std::string> parts{secret};
  if (secret.rfind("cookie:", 0) == 0) {
    std::string pairs = secret.substr(7);
    parts.push_back(pairs);
    size_t start = 0;
    // "cookie:sid=groups" gives the parts "sid=groups" and "groups" besides the whole. Only the
    // first '=' splits a pair, so a value that contains '=' stays in one piece.
    while (start < pairs.size()) {
      size_t end = pairs.find(';', start);
      std::string pair =
          pairs.substr(start, end == std::string::npos ? std::string::npos : end - start);
      size_t eq = pair.find('=');
      if (eq != std::string::npos) parts.push_back(pair.substr(eq + 1));
      if (end == std::string::npos) break;
      start = end + 1;
      while (start < pairs.size() && pairs[start] == ' ') start++;
    }
  }
  for (const auto& p : parts) {
    for (const std::string& form : {p, queryEscape(p)}) {
      // Text that needs no escaping has two equal forms, and the duplicate check keeps one.
      if (form.size() >= kMinSecretLength && std::find(out.begin(), out.end(), form) == out.end()) {
        out.push_back(form);
      }
    }
  }
}

// Stores the secret whole; SecretsToCheck splits it on each check. It takes the registry's
// non-recursive mutex, so it must not be called with that lock held.
void collectSecret(const std::string& secret) {
  if (secret.empty()) return;
  SecretRegistry& r = secretRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  if (std::find(r.collected.begin(), r.collected.end(), secret) == r.collected.end()) {
    r.collected.push_back(secret);
  }
}

// What a test collected is forgotten when the next one starts, so that tests run in one process
// do not see each other's secrets.
class SecretReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    SecretRegistry& r = secretRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.registered.clear();
    r.collected.clear();
  }
};

// The initializer runs before main, so the listener is in place before the first test starts.
// gtest takes ownership of the appended listener and deletes it.
[[maybe_unused]] const bool kSecretResetInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SecretReset);
  return true;
}();

}  // namespace

void RegisterSecret(const std::string& secret) {
  SecretRegistry& r = secretRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.registered.push_back(secret);
}

void ClearSecrets() {
  SecretRegistry& r = secretRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.registered.clear();
}

std::vector<std::string> SecretsToCheck(const std::string& env_token) {
  std::vector<std::string> out;
  {
    SecretRegistry& r = secretRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    for (const auto& s : r.registered) addWithParts(s, out);
    for (const auto& s : r.collected) addWithParts(s, out);
  }
  addWithParts(env_token, out);
  return out;
}

// An empty result can only mean that nothing was found, as long as the list comes from
// SecretsToCheck, which drops short entries.
std::string FindSecret(const std::string& text, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) {
    if (text.find(s) != std::string::npos) return s;
  }
  return "";
}

void ExpectNoSecret(const std::string& text, const std::string& where,
                    const std::string& env_token) {
  // Remembered before the check, so later scans in the same test look for this token too, even
  // when they are given another one or none.
  collectSecret(env_token);
  std::string found = FindSecret(text, SecretsToCheck(env_token));
  if (!found.empty()) {
    ADD_FAILURE() << "a secret (" << found.size() << " bytes, starting " << found.substr(0, 2)
                  << "...) appears in " << where;
  }
}

CliEnv::CliEnv() {
  const char* path = std::getenv("PATH");
  env["PATH"] = path ? path : "/usr/bin:/bin";
  env["HOME"] = dir_.path();
  env["QUORVIK_CONFIG_DIR"] = config_dir();
  env["LANG"] = "C.UTF-8";
  AddRunnerEnvironment(env);
  cwd = dir_.path();
}

void CliEnv::SetBaseURL(const std::string& url) {
  // The password of an address's userinfo (scheme://user:password@host) is a credential too.
  if (size_t scheme = url.find("://"); scheme != std::string::npos) {
    std::string authority = url.substr(
        scheme + 3, url.find_first_of("/?#", scheme + 3) - std::min(url.size(), scheme + 3));
    size_t at = authority.rfind('@');
    size_t colon = authority.find(':');
    if (at != std::string::npos && colon < at)
      collectSecret(authority.substr(colon + 1, at - colon - 1));
  }
  WriteFile(config_dir() + "/config.yaml", "base_url: " + url + "\ndefault_format: table\n");
}

void ExpectNoSecretFor(const CliEnv& env, const std::string& text, const std::string& where) {
  if (FileExists(env.credentials_path())) collectSecret(ReadFile(env.credentials_path()));
  auto token = env.env.find("QUORVIK_TOKEN");
  ExpectNoSecret(text, where, token == env.env.end() ? std::string() : token->second);
}

ProcResult CliEnv::Run(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv = Launch(CliPath(), args);
  ProcOptions opts;
  opts.cwd = cwd;
  opts.env = env;
  opts.input = input;
  // Scanned below, once the credential this run may have stored is known as well.
  opts.allow_secret_output = true;
  std::string storedBefore = FileExists(credentials_path()) ? ReadFile(credentials_path()) : "";
  ProcResult result = RunProcess(argv, opts);
  collectSecret(storedBefore);
  if (FileExists(credentials_path())) collectSecret(ReadFile(credentials_path()));
  if (!allow_secret_output) {
    auto token = env.find("QUORVIK_TOKEN");
    std::string envToken = token == env.end() ? std::string() : token->second;
    ExpectNoSecret(result.out, "the standard output of: quorvik-cli" + joinArgs(args), envToken);
    ExpectNoSecret(result.err, "the standard error of: quorvik-cli" + joinArgs(args), envToken);
  }
  return result;
}

}  // namespace e2e
