// Runs the real binaries as child processes with a controlled environment and captures what they
// write. Each CliEnv has its own HOME and configuration directory.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

struct ProcResult {
  int exit_code = -1;  // the exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct ProcOptions {
  std::string cwd;                          // empty: inherit
  std::map<std::string, std::string> env;   // the complete environment of the child
  std::string input;                        // written to standard input, then closed
  int timeout_seconds = 60;                 // killed after this; exit_code is then 128 + 9
};

ProcResult RunProcess(const std::vector<std::string>& argv, const ProcOptions& opts);

// A temporary directory removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Join(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Secrets that no child process may ever write. CliEnv::Run fails the running test when any
// registered secret, or the QUORVIK_TOKEN value it passes to the child (and the cookie pairs
// after a "cookie:" prefix), shows up in the captured standard output or standard error.
// Values shorter than six bytes are not checked (they would match ordinary text).
void RegisterSecret(const std::string& secret);
void ClearSecrets();
// The registered secrets plus `env_token`, as checked by CliEnv::Run.
std::vector<std::string> SecretsToCheck(const std::string& env_token);
// Names the first secret found in `text`, or returns "".
std::string FindSecret(const std::string& text, const std::vector<std::string>& secrets);

// A fresh user: HOME and QUORVIK_CONFIG_DIR in a temporary directory, no session bus (so the
// credential goes to the file), PATH from the test's own environment.
class CliEnv {
 public:
  CliEnv();
  std::string home() const { return dir_.path(); }
  std::string config_dir() const { return dir_.path() + "/cfg"; }
  // Sets base_url in the configuration file.
  void SetBaseURL(const std::string& url);
  std::map<std::string, std::string> env;  // adjustable before Run
  std::string cwd;                          // defaults to home()
  // Set for a run that prints a secret on purpose (e.g. a command that shows the token).
  bool allow_secret_output = false;
  ProcResult Run(const std::vector<std::string>& args, const std::string& input = "");

 private:
  TempDir dir_;
};

std::string CliPath();

}  // namespace e2e
