// auth login / logout / status: sign in by password or pasted token, sign out, and report the
// credential in use.
#include "commands/auth_cmd.h"

#include <cstdio>
#include <string>

#include "auth/login.h"
#include "auth/token_store.h"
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

// Text from the forge (a login, a name, an error) as the auth lines show it: no credential,
// no control character that would act on the terminal.
std::string shown(const std::string& text) {
  return util::ShowControls(util::redact::Redact(text));
}

std::string envToken() { return platform::GetEnv(kTokenEnv); }

void print(std::FILE* out, const std::string& text) { platform::Write(out, text); }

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
  return {};
}

Status loginWithToken(std::FILE* out) {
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
  if (auto err = auth::StoreToken(token); !err.ok())
    return Error::Wrap("failed to store token", err.error());
  print(out, "\u2713 Token saved\n");
  return {};
}

std::unique_ptr<cli::Command> newLoginCmd() {
  auto cmd = std::make_unique<cli::Command>("login", "Login to Quorvik");
  cmd->AddFlag({.name = "token",
                .usage = "Login by pasting an existing token",
                .default_value = "false",
                .kind = cli::Flag::Bool});
  cmd->run = [](cli::Command& self, const std::vector<std::string>&) -> Status {
    return self.GetBool("token") ? loginWithToken(self.Out()) : loginWithPassword(self.Out());
  };
  return cmd;
}

std::unique_ptr<cli::Command> newLogoutCmd() {
  auto cmd = std::make_unique<cli::Command>("logout", "Logout from Quorvik");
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

// Reports the credential in use; never fails.
void reportStatus(std::FILE* out) {
  bool fromEnv = !envToken().empty();
  if (fromEnv)
    print(out, std::string("\u2713 Logged in via ") + kTokenEnv + " environment variable\n");
  auto stored = auth::LoadToken();
  if (stored && !stored->empty()) {
    auto user = auth::GetCurrentUser();
    if (!user) {
      print(out, "\u2713 Token stored (but cannot verify: " + shown(user.error().message) + ")\n");
      return;
    }
    auto text = [&](const char* key) {
      const Value* v = user->Find(key);
      return std::string(v && v->IsString() ? v->AsString() : std::string_view());
    };
    std::string login = shown(text("login")), name = shown(text("name"));
    if (login.empty()) {
      print(out, "\u2713 Token stored (user info unavailable)\n");
    } else if (name.empty()) {
      print(out, "\u2713 Logged in as " + login + "\n");
    } else {
      print(out, "\u2713 Logged in as " + login + " (" + name + ")\n");
    }
    return;
  }
  if (!fromEnv) {
    print(out, "\u2717 Not logged in\n");
    print(out, "  Run: quorvik-cli auth login\n");
    print(out, std::string("  Or set ") + kTokenEnv + " environment variable\n");
  }
}

std::unique_ptr<cli::Command> newStatusCmd() {
  auto cmd = std::make_unique<cli::Command>("status", "Show authentication status");
  cmd->run = [](cli::Command& self, const std::vector<std::string>&) -> Status {
    reportStatus(self.Out());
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

}  // namespace qv::commands
