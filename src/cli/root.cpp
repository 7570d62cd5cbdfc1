/*
 * Builds the command tree of the program: a root with persistent flags, the auth, api, config and
 * version commands, and whatever RegisterAll adds. The persistent flags are bound to variables in
 * cmdutil, so command code reads the parsed values there, as the api command does with Debug.
 * Those variables are shared by the whole process, so two trees built in it would write to the
 * same ones. The caller owns the returned root.
 */
#include "cli/root.h"

#include <cstdio>

#include "auth/auth_cmd.h"
#include "cli/cmdutil.h"
#include "client/api_cmd.h"
#include "config/config_cmd.h"
#include "platform/terminal.h"
#include "shortcuts/groups.h"

namespace qv {

// A namespace-level const has internal linkage by default; the extern declaration in root.h is
// what lets other sources link to this one.
const char* const Version = QUORVIK_VERSION;

namespace {

std::unique_ptr<cli::Command> newVersionCmd() {
  auto cmd = std::make_unique<cli::Command>("version", "Print version information");
  cmd->run = [](cli::Command&, const std::vector<std::string>&) -> Status {
    platform::Write(stdout, std::string("quorvik-cli ") + Version + "\n");
    return {};
  };
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCmd() {
  auto root = std::make_unique<cli::Command>(
      "quorvik-cli", "Quorvik CLI \u2014 command-line tool for quorvik.example");
  root->long_help =
      "quorvik-cli is a command-line interface for the Quorvik (Ostrevan) platform, providing "
      "repository management, issue tracking, pull requests, CI/CD, and AI-powered workflows.";

  using Type = cli::FlagSpec::Type;
  root->AddPersistentFlag({.name = "owner",
                           .usage = "Repository owner (auto-detected from git remote)",
                           .bind_string = &cmdutil::Owner});
  root->AddPersistentFlag({.name = "repo",
                           .usage = "Repository name (auto-detected from git remote)",
                           .bind_string = &cmdutil::Repo});
  root->AddPersistentFlag({.name = "format",
                           .usage = "Output format: json, table, yaml (default: table)",
                           .bind_string = &cmdutil::Format});
  root->AddPersistentFlag({.name = "debug",
                           .usage = "Enable debug output",
                           .default_value = "false",
                           .type = Type::Bool,
                           .bind_bool = &cmdutil::Debug});

  root->AddCommand(NewAuthCmd());
  root->AddCommand(NewAPICmd());
  root->AddCommand(NewConfigCmd());
  root->AddCommand(newVersionCmd());
  RegisterAll(*root);
  return root;
}

}  // namespace qv
