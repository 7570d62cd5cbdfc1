#include "commands/root.h"

#include <cstdio>

#include "commands/alias_cmd.h"
#include "commands/auth_cmd.h"
#include "commands/config_cmd.h"
#include "commands/profile_cmd.h"
#include "commands/topics.h"
#include "config/profile.h"
#include "mcp/mcp_cmd.h"
#include "platform/terminal.h"
#include "shortcuts/common/run_settings.h"
#include "shortcuts/groups.h"

namespace qv::commands {

namespace {

std::unique_ptr<cli::Command> newVersionCmd() {
  auto cmd = std::make_unique<cli::Command>("version", "Print version information");
  cmd->example = "  quorvik-cli version";
  cmd->run = [](cli::Command& self, const std::vector<std::string>&) -> Status {
    platform::Write(self.Out(), std::string("quorvik-cli ") + util::Version + "\n");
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

  shortcuts::AddGlobalFlags(*root, ProfileNames);
  // The profile of the run, chosen once before any action reads configuration or credentials.
  root->before_action = [](cli::Command& selected) -> Status {
    return config::SelectProfile(shortcuts::GlobalFlagText(selected, "profile"));
  };

  // --version on the root alone prints the line that `version` prints.
  root->version = util::Version;
  root->AddFlag({.name = "version",
                 .usage = "Print version information",
                 .default_value = "false",
                 .kind = cli::Flag::Bool});

  root->AddCommand(NewAuthCmd());
  root->AddCommand(NewConfigCmd());
  root->AddCommand(NewProfileCmd());
  root->AddCommand(NewAliasCmd());
  root->AddCommand(newVersionCmd());
  root->AddCommand(mcp::NewMCPCmd());
  shortcuts::RegisterAll(*root);
  root->help_topics = HelpTopics();
  root->more_help = AliasesHelp;
  root->notes =
      "Owner and repository: a command that works on a repository takes them from `--owner` and "
      "`--repo` (`-R`), and whichever is not given from the variable `QUORVIK_REPO` "
      "(`OWNER/REPO`), else from the `origin` remote of the git working copy. "
      "`--repo OWNER/REPO` names both when `--owner` is not given (the text after the first "
      "\"/\" is the repository, further \"/\" included); no git remote is read then, nor when "
      "`QUORVIK_REPO` is set.\n\n"
      "More help: `quorvik-cli help COMMAND`, `quorvik-cli help environment`, "
      "`quorvik-cli help exit-codes`, `quorvik-cli help formatting`.";
  return root;
}

}  // namespace qv::commands
