// auth login / logout / status / token: sign in by password or pasted token, sign out, report
// the credential in use and where it comes from, and print it for scripts. Each works in the
// selected profile.
#include "commands/auth_cmd.h"

#include <cstdio>
#include <string>

#include "auth/login.h"
#include "auth/token_store.h"
#include "auth/transport.h"
#include "config/config.h"
#include "platform/env.h"
#include "platform/terminal.h"
#include "text/text.h"
#include "util/control_chars.h"
#include "util/redact.h"

namespace qv::commands {

namespace {

constexpr const char* kTokenEnv = "QUORVIK_TOKEN";

// Reads one line from the terminal on standard input with echo turned off.
Result<std::string> readHidden() {
  auto line = platform::ReadLineWithoutEcho();
  if (!line) return line;
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  return line;
}

// Text from the forge or a file (a login, a name, an error, an address) as the auth lines show
// it: no credential, no control character that would act on the terminal.
std::string shown(const std::string& text) {
  return util::ShowControls(util::redact::Redact(text));
}

std::string envToken() { return platform::GetEnv(kTokenEnv); }

void print(std::FILE* out, const std::string& text) { platform::Write(out, text); }

// A credential that went to the file is readable by anyone who can read the user's files: said
// on standard error, where it does not mix with what scripts read.
void warnIfPlainText(auth::Store store) {
  if (store != auth::Store::File) return;
  platform::Write(stderr,
                  "warning: no system keyring could be used: the credential is stored in plain "
                  "text in " +
                      auth::CredentialsFilePath() + "\n");
}

// The configuration a login stores its credential for: its base URL gives the origin recorded.
Result<config::Config> loginConfig() {
  auto cfg = config::Load();
  if (!cfg) return Error::Wrap("failed to load config", cfg.error());
  if (Status s = config::CheckSetting("base_url", cfg->base_url); !s.ok()) {
    return Error::Wrap("failed to store token", s.error());
  }
  return cfg;
}

Status loginWithPassword(std::FILE* out) {
  print(out, "Username/Email/Phone: ");
  std::fflush(out);
  std::string username(text::TrimASCIISpace(platform::ReadLine()));
  print(out, "Password: ");
  std::fflush(out);
  auto password = readHidden();
  if (!password) return Error::Wrap("failed to read password", password.error());
  print(out, "\n");
  auto result = auth::Login(username, *password);
  if (!result) return Error::Wrap("login failed", result.error());
  print(out, "\u2713 Logged in as " + shown(result->login) + "\n");
  warnIfPlainText(result->store);
  return {};
}

Status loginWithToken(std::FILE* out) {
  auto cfg = loginConfig();
  if (!cfg) return cfg.error();
  print(out, "Paste your token: ");
  std::fflush(out);
  std::string line;
  if (platform::IsTerminal(stdin)) {
    auto hidden = readHidden();
    line = hidden ? *hidden : "";
    print(out, "\n");
  } else {
    line = platform::ReadLine();
  }
  std::string token(text::TrimASCIISpace(line));
  if (token.empty()) return Fail("token cannot be empty");
  auto stored = auth::StoreToken(token, auth::CredentialOrigin(cfg->base_url));
  if (!stored) return Error::Wrap("failed to store token", stored.error());
  print(out, "\u2713 Token saved\n");
  warnIfPlainText(*stored);
  return {};
}

// A word after `auth login` is refused: a token typed there would stay in the shell's history
// and in the process list. The word itself is hidden wherever it could show up.
Status refuseArguments(const std::vector<std::string>& args, bool token) {
  for (const std::string& arg : args) util::redact::RememberSecret(arg);
  if (token) {
    return Fail(
        "auth login --token takes no argument: pipe the token in, as in "
        "printf '%s' \"$TOKEN\" | quorvik-cli auth login --token");
  }
  return Fail(
      "auth login takes no argument: it asks for the username and the password (a token is "
      "piped to quorvik-cli auth login --token)");
}

std::unique_ptr<cli::Command> newLoginCmd() {
  auto cmd = std::make_unique<cli::Command>("login", "Login to Quorvik");
  cmd->example =
      "  quorvik-cli auth login\n"
      "  echo \"$TOKEN\" | quorvik-cli auth login --token";
  cmd->AddFlag({.name = "token",
                .usage = "Login by pasting an existing token",
                .default_value = "false",
                .kind = cli::Flag::Bool});
  cmd->run = [](cli::Command& self, const std::vector<std::string>& args) -> Status {
    bool token = self.GetBool("token");
    if (!args.empty()) return refuseArguments(args, token);
    return token ? loginWithToken(self.Out()) : loginWithPassword(self.Out());
  };
  return cmd;
}

std::unique_ptr<cli::Command> newLogoutCmd() {
  auto cmd = std::make_unique<cli::Command>("logout", "Logout from Quorvik");
  cmd->example = "  quorvik-cli auth logout\n  quorvik-cli --profile work auth logout";
  cmd->run = [](cli::Command& self, const std::vector<std::string>&) -> Status {
    std::FILE* out = self.Out();
    bool removed = false;
    if (auto err = auth::DeleteToken(&removed); !err.ok())
      return Error::Wrap("failed to delete token", err.error());
    print(out, removed ? "\u2713 Logged out\n" : "\u2717 Not logged in: no credential is stored\n");
    return {};
  };
  return cmd;
}

std::string storeName(const auth::StoredCredential& stored) {
  if (stored.store == auth::Store::Keyring) return "keyring";
  return "file " + auth::CredentialsFilePath() + " (plain text)";
}

// The lines under the status: the profile (when not the default one), the forge, and where the
// credential in use comes from.
std::string statusDetails(const Result<auth::StoredCredential>& stored, bool fromEnv) {
  std::string text;
  if (!config::SelectedProfile().empty()) {
    text += "  Profile: " + config::SelectedProfile() + "\n";
  }
  auto cfg = config::Load();
  text +=
      "  Forge: " + (cfg ? shown(cfg->base_url) : "unknown (" + shown(cfg.error().message) + ")") +
      "\n";
  bool hasStored = stored && !stored->secret.empty();
  if (fromEnv) {
    text += std::string("  Credential: environment (") + kTokenEnv + ")\n";
    if (hasStored) text += "  Also stored: " + storeName(*stored) + "\n";
  } else if (hasStored) {
    text += "  Credential: " + storeName(*stored) + "\n";
  }
  return text;
}

// Reports the credential in use; never fails. The lines of the profile, the forge and the
// credential's source follow on a terminal, and whenever a profile other than the default one
// is chosen; a pipe in the default profile gets the status lines alone, as before.
void reportStatus(std::FILE* out) {
  bool fromEnv = !envToken().empty();
  bool details = platform::IsTerminal(out) || !config::SelectedProfile().empty();
  std::string text;
  if (fromEnv) text += std::string("\u2713 Logged in via ") + kTokenEnv + " environment variable\n";
  auto stored = auth::LoadCredential();
  if (stored && !stored->secret.empty()) {
    auto user = auth::GetCurrentUser();
    if (!user) {
      text += "\u2713 Token stored (but cannot verify: " + shown(user.error().message) + ")\n";
    } else {
      auto member = [&](const char* key) {
        const Value* v = user->Find(key);
        return std::string(v && v->IsString() ? v->AsString() : std::string_view());
      };
      std::string login = shown(member("login")), name = shown(member("name"));
      if (login.empty()) {
        text += "\u2713 Token stored (user info unavailable)\n";
      } else if (name.empty()) {
        text += "\u2713 Logged in as " + login + "\n";
      } else {
        text += "\u2713 Logged in as " + login + " (" + name + ")\n";
      }
    }
  } else if (!fromEnv) {
    text += "\u2717 Not logged in\n";
    text += "  Run: quorvik-cli auth login\n";
    text += std::string("  Or set ") + kTokenEnv + " environment variable\n";
  }
  if (details) text += statusDetails(stored, fromEnv);
  print(out, text);
}

std::unique_ptr<cli::Command> newStatusCmd() {
  auto cmd = std::make_unique<cli::Command>("status", "Show authentication status");
  cmd->example = "  quorvik-cli auth status\n  quorvik-cli --profile work auth status";
  cmd->run = [](cli::Command& self, const std::vector<std::string>&) -> Status {
    reportStatus(self.Out());
    return {};
  };
  return cmd;
}

// Prints the credential requests would carry, for scripts: QUORVIK_TOKEN, else the stored one
// when it is for the configured forge. On a terminal its control characters are shown visibly.
Status printToken(std::FILE* out) {
  auto cfg = config::Load();
  if (!cfg) return cfg.error();
  auth::Credential credential = auth::FindCredential();
  if (credential.secret.empty()) {
    return Fail(std::string("no credential: log in with quorvik-cli auth login, or set ") +
                kTokenEnv);
  }
  if (auto refused = auth::CredentialRefusal(credential, cfg->base_url, cfg->base_url)) {
    return *refused;
  }
  std::string secret = credential.secret;
  if (platform::IsTerminal(out)) secret = util::ShowControls(secret);
  print(out, secret + "\n");
  return {};
}

std::unique_ptr<cli::Command> newTokenCmd() {
  auto cmd = std::make_unique<cli::Command>("token", "Print the credential in use");
  cmd->long_help =
      "Prints the credential that requests carry, and nothing else: QUORVIK_TOKEN when it is "
      "set, else the stored token or cookie credential of the profile. Fails when there is none, "
      "and when the stored one was made for another forge than the configured one.";
  cmd->example =
      "  TOKEN=$(quorvik-cli auth token)\n"
      "  quorvik-cli --profile work auth token";
  cmd->exact_args = 0;
  cmd->run = [](cli::Command& self, const std::vector<std::string>&) -> Status {
    return printToken(self.Out());
  };
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewAuthCmd() {
  auto cmd = std::make_unique<cli::Command>("auth", "Authentication commands");
  cmd->AddCommand(newLoginCmd());
  cmd->AddCommand(newLogoutCmd());
  cmd->AddCommand(newStatusCmd());
  cmd->AddCommand(newTokenCmd());
  return cmd;
}

}  // namespace qv::commands
