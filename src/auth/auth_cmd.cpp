// auth login / logout / status: sign in by password or pasted token, sign out, and report the
// credential in use.
#include "auth/auth_cmd.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "auth/login.h"
#include "auth/token_store.h"
#include "util/control_chars.h"
#include "util/redact.h"

namespace qv {

namespace {

// Builds the auth command tree, whose callbacks prompt on standard output, read standard input and
// pass the result to the login and token store functions. Secrets typed at a terminal go through
// readHidden, which switches echo off between guardTerminal and unguardTerminal. Those two and the
// signal handler share g_savedTerminal, so it has to be filled before a handler is installed.
// Login and logout return failures as a Status, while status only prints what it finds.
constexpr const char* kTokenEnv = "QUORVIK_TOKEN";

// Text of nothing but whitespace gives an empty string. For " ab \n" the first kept index is 1 and
// the last is 2, so 2 - 1 + 1 = 2 characters remain.
std::string trimSpace(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Reads one line from standard input, up to and including the line break or end of input.
std::string readLine() {
  std::string line;
  // An int, because a char could not tell the byte 0xFF from EOF.
  int c;
  while ((c = std::fgetc(stdin)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  return line;
}

// Lowers only the first letter, so that the system's text reads on after a prefix such as "failed
// to read password".
std::string lowerErrno(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// While echo is off, an interrupt (Ctrl-C, SIGTERM, a closed terminal) must not leave the
// user's terminal without echo: these signals restore the saved settings first and then take
// their default action. A signal inherited as ignored stays ignored.
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Global because a signal handler receives nothing but the signal number.
termios g_savedTerminal;

extern "C" void restoreTerminalAndRaise(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
  signal(sig, SIG_DFL);
  // The signal is blocked while its own handler runs, so this one stays pending and takes the
  // default action once the handler returns.
  raise(sig);
}

void guardTerminal(const termios& saved) {
  g_savedTerminal = saved;
  for (int sig : kRestoreSignals) {
    struct sigaction old {};
    // Leaves alone any signal that is ignored or already has a handler; unguardTerminal recognises
    // ours by the handler's address.
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = restoreTerminalAndRaise;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

void unguardTerminal() {
  for (int sig : kRestoreSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == restoreTerminalAndRaise) {
      signal(sig, SIG_DFL);
    }
  }
}

// Reads one line from the terminal on standard input with echo turned off.
Result<std::string> readHidden() {
  termios old{};
  // Fails when standard input is not a terminal, so a password cannot be piped in.
  if (tcgetattr(STDIN_FILENO, &old) != 0) return Error{lowerErrno(errno), std::nullopt};
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Guard before echo goes off, so that no signal can arrive in between and leave the terminal
  // silent.
  guardTerminal(old);
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
    unguardTerminal();
    return Error{lowerErrno(errno), std::nullopt};
  }
  std::string line = readLine();
  // Restore before removing the handlers, for the same reason. TCSAFLUSH also drops input typed
  // but not yet read.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  unguardTerminal();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Text from the forge (a login, a name, an error) as the auth lines show it: no credential,
// no control character that would act on the terminal.
std::string shown(const std::string& text) { return text::ShowControls(redact::Redact(text)); }

std::string envToken() {
  const char* v = std::getenv(kTokenEnv);
  return v ? v : "";
}

Status loginWithPassword() {
  std::fputs("Username/Email/Phone: ", stdout);
  std::fflush(stdout);
  std::string username = trimSpace(readLine());
  std::fputs("Password: ", stdout);
  std::fflush(stdout);
  auto password = readHidden();
  if (!password) return Error::Wrap("failed to read password", password.error());
  std::fputs("\n", stdout);
  auto result = auth::Login(username, *password);
  if (!result) return Error::Wrap("login failed", result.error());
  std::printf("\u2713 Logged in as %s\n", shown(result->Login).c_str());
  return {};
}

Status loginWithToken() {
  std::fputs("Paste your token: ", stdout);
  std::fflush(stdout);
  std::string line;
  if (isatty(STDIN_FILENO)) {
    auto hidden = readHidden();
    // A failed read counts as an empty line and ends in the empty token error below.
    line = hidden ? *hidden : "";
    std::fputs("\n", stdout);
  } else {
    // Piped input has no echo to hide, so a script can supply the token this way.
    line = readLine();
  }
  std::string token = trimSpace(line);
  if (token.empty()) return Fail("token cannot be empty");
  if (auto err = auth::StoreToken(token)) return Error::Wrap("failed to store token", *err);
  std::fputs("\u2713 Token saved\n", stdout);
  return {};
}

std::unique_ptr<cli::Command> newLoginCmd() {
  auto cmd = std::make_unique<cli::Command>("login", "Login to Quorvik");
  cmd->AddFlag({.name = "token",
                .usage = "Login by pasting an existing token",
                .default_value = "false",
                .type = cli::FlagSpec::Type::Bool});
  cmd->run = [](cli::Command& self, const std::vector<std::string>&) -> Status {
    return self.GetBool("token") ? loginWithToken() : loginWithPassword();
  };
  return cmd;
}

std::unique_ptr<cli::Command> newLogoutCmd() {
  auto cmd = std::make_unique<cli::Command>("logout", "Logout from Quorvik");
  cmd->run = [](cli::Command&, const std::vector<std::string>&) -> Status {
    bool removed = false;
    if (auto err = auth::DeleteToken(&removed)) return Error::Wrap("failed to delete token", *err);
    std::fputs(removed ? "\u2713 Logged out\n" : "\u2717 Not logged in: no credential is stored\n",
               stdout);
    return {};
  };
  return cmd;
}

// Reports the credential in use; never fails.
void reportStatus() {
  bool fromEnv = !envToken().empty();
  if (fromEnv) std::printf("\u2713 Logged in via %s environment variable\n", kTokenEnv);
  auto stored = auth::LoadToken();
  if (stored && !stored->empty()) {
    auto user = auth::GetCurrentUser();
    if (!user) {
      std::printf("\u2713 Token stored (but cannot verify: %s)\n",
                  shown(user.error().message).c_str());
      return;
    }
    auto text = [&](const char* key) {
      const Value* v = user->Find(key);
      return v && v->IsString() ? v->AsString() : std::string();
    };
    std::string login = shown(text("login")), name = shown(text("name"));
    if (login.empty()) {
      std::fputs("\u2713 Token stored (user info unavailable)\n", stdout);
    } else if (name.empty()) {
      std::printf("\u2713 Logged in as %s\n", login.c_str());
    } else {
      std::printf("\u2713 Logged in as %s (%s)\n", login.c_str(), name.c_str());
    }
    return;
  }
  if (!fromEnv) {
    std::fputs("\u2717 Not logged in\n", stdout);
    std::fputs("  Run: quorvik-cli auth login\n", stdout);
    std::printf("  Or set %s environment variable\n", kTokenEnv);
  }
}

std::unique_ptr<cli::Command> newStatusCmd() {
  auto cmd = std::make_unique<cli::Command>("status", "Show authentication status");
  cmd->run = [](cli::Command&, const std::vector<std::string>&) -> Status {
    reportStatus();
    return {};
  };
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewAuthCmd() {
  auto cmd = std::make_unique<cli::Command>("auth", "Authentication commands");
  cmd->AddCommand(newLoginCmd());
  cmd->AddCommand(newLogoutCmd());
  cmd->AddCommand(newStatusCmd());
  return cmd;
}

}  // namespace qv
