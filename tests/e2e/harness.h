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
  std::string cwd;                         // empty: inherit
  std::map<std::string, std::string> env;  // the complete environment of the child
  std::string input;                       // written to standard input, then closed
  int timeout_seconds = 60;                // killed after this; exit_code is then 128 + 9
  // Set for a run that prints a secret on purpose (e.g. a command that shows the token).
  bool allow_secret_output = false;
};

// Runs the child to its end. Unless `opts.allow_secret_output` is set, the running test fails
// when a secret (see below) shows up in what the child wrote.
ProcResult RunProcess(const std::vector<std::string>& argv, const ProcOptions& opts);

// A temporary directory removed with its contents on destruction. Files in it (at any depth) whose
// names end in ".log" are taken as captured output of a process under test, such as a server's
// standard error, and are scanned for secrets before they are removed.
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

// Secrets that no child process may ever write. Every captured output is scanned: that of
// RunProcess and CliEnv::Run, and the ".log" files of a TempDir. Checked are
//  - the secrets registered by the test (RegisterSecret), e.g. a token typed on standard input;
//  - every QUORVIK_TOKEN value passed to a child during the running test;
//  - every credential found in a CliEnv's credentials file before or after one of its runs;
//  - the password of the userinfo of every base URL set with CliEnv::SetBaseURL;
// each with the cookie pairs after a "cookie:" prefix and each cookie value on its own, and in
// the escaped form it takes in a URL query. Values shorter than six bytes are not checked (they
// would match ordinary text). All of them are forgotten when the next test starts.
void RegisterSecret(const std::string& secret);
// Forgets the registered secrets (the collected ones stay until the next test starts).
void ClearSecrets();
// The secrets checked now, plus `env_token` and its parts.
std::vector<std::string> SecretsToCheck(const std::string& env_token);
// Names the first secret found in `text`, or returns "".
std::string FindSecret(const std::string& text, const std::vector<std::string>& secrets);
// Fails the running test when a secret (plus `env_token`) appears in `text`; `where` names the
// output in the message, which never shows the secret itself.
void ExpectNoSecret(const std::string& text, const std::string& where,
                    const std::string& env_token = "");

class CliEnv;
// As ExpectNoSecret, for output of `env`'s user captured outside CliEnv::Run (on a terminal, for
// instance): its QUORVIK_TOKEN and the credential in its credentials file are checked as well.
void ExpectNoSecretFor(const CliEnv& env, const std::string& text, const std::string& where);

// A fresh user: HOME and QUORVIK_CONFIG_DIR in a temporary directory, no session bus (so the
// credential goes to the file), PATH from the test's own environment.
class CliEnv {
 public:
  CliEnv();
  std::string home() const { return dir_.path(); }
  std::string config_dir() const { return dir_.path() + "/cfg"; }
  // The fallback credentials file under home().
  std::string credentials_path() const { return dir_.path() + "/.config/quorvik-cli/credentials"; }
  // Sets base_url in the configuration file; the password of its userinfo, if any, is a
  // secret from then on.
  void SetBaseURL(const std::string& url);
  std::map<std::string, std::string> env;  // adjustable before Run
  std::string cwd;                         // defaults to home()
  // Set for a run that prints a secret on purpose (e.g. a command that shows the token).
  bool allow_secret_output = false;
  // Runs quorvik-cli; its output is scanned for secrets as by RunProcess, including the
  // credential stored in this user's credentials file.
  ProcResult Run(const std::vector<std::string>& args, const std::string& input = "");

 private:
  TempDir dir_;
};

// Runs quorvik-cli with its standard streams on a pseudo-terminal. Each step of `dialog` waits
// for its prompt text and then types its answer and Enter; an answer to a prompt naming a
// Password is typed once echo is off. Returns everything the terminal showed (scanned for
// secrets like all captured output) and the exit status.
ProcResult RunOnTerminal(const CliEnv& env, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& dialog);

// Runs quorvik-cli with its standard streams on a pseudo-terminal `columns` wide and 50 rows
// high, in home(), with `extra_env` added to `env.env`, until it ends. Returns everything the
// terminal showed, its line ends made plain ("\r\n" as "\n"; under wine without the cursor
// sequences of its console), scanned for secrets like all captured output, and the exit status.
ProcResult ShowOnTerminal(const CliEnv& env, const std::vector<std::string>& args, int columns,
                          const std::map<std::string, std::string>& extra_env = {});

// The programs under test: this build's, or those named by QUORVIK_E2E_CLI and
// QUORVIK_E2E_SHOWCASE, run through the words of QUORVIK_E2E_RUNNER (for instance "wine" for the
// Windows build, which is then tested by these same cases).
std::string CliPath();
std::string ShowcasePath();
// The command line that starts `program` with `args`: the runner's words first, if any.
std::vector<std::string> Launch(const std::string& program,
                                const std::vector<std::string>& args = {});
// Adds what the runner needs from this process's environment (the WINE* variables) to the
// complete environment of a child.
void AddRunnerEnvironment(std::map<std::string, std::string>& env);
// Whether the programs under test are the Windows build.
bool TargetIsWindows();
// `path` as the program under test prints it: with "\" for "/" on Windows.
std::string AsPrinted(std::string path);
// The system's words for a missing file: errno's on Linux, wine's for ERROR_FILE_NOT_FOUND
// (Windows itself says "the system cannot find the file specified").
std::string FileNotFoundText();
// The file name of a program of the target system: NAME.exe on Windows.
std::string ProgramName(const std::string& name);

}  // namespace e2e
