// The `config` command group: init, set, get and list over the configuration file.
#include "commands/config_cmd.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/terminal.h"
#include "util/redact.h"

namespace qv::commands {

namespace {

using Args = std::vector<std::string>;

void printLine(std::FILE* out, const std::string& line) { platform::Write(out, line); }

// A value as the confirmation of `set` and the listing show it: with the password of a URL's
// userinfo (http://user:***@host/) and any credential the process holds hidden, as errors and
// --debug lines show them. `get` prints the value as stored, for scripts.
std::string shown(const std::string& value) { return util::redact::Redact(value); }

std::unique_ptr<cli::Command> newInitCmd() {
  auto cmd = std::make_unique<cli::Command>("init", "Initialize configuration file");
  cmd->example =
      "  quorvik-cli config init\n  QUORVIK_CONFIG_DIR=./team-config quorvik-cli config init";
  cmd->run = [](cli::Command& self, const Args&) -> Status {
    if (Status s = config::Save(config::DefaultConfig()); !s.ok()) {
      return Error::Wrap("failed to save config", s.error());
    }
    printLine(self.Out(), "\u2713 Config initialized at " + config::ConfigPath() + "\n");
    return {};
  };
  return cmd;
}

std::unique_ptr<cli::Command> newSetCmd() {
  auto cmd = std::make_unique<cli::Command>("set <key> <value>", "Set a configuration value");
  cmd->example =
      "  quorvik-cli config set base_url https://forge.example/api\n"
      "  quorvik-cli config set default_format table";
  cmd->exact_args = 2;
  cmd->run = [](cli::Command& self, const Args& args) -> Status {
    if (Status s = config::Set(args[0], args[1]); !s.ok()) return s;
    printLine(self.Out(), "\u2713 " + args[0] + " = " + shown(args[1]) + "\n");
    return {};
  };
  return cmd;
}

std::unique_ptr<cli::Command> newGetCmd() {
  auto cmd = std::make_unique<cli::Command>("get <key>", "Get a configuration value");
  cmd->example = "  quorvik-cli config get base_url\n  quorvik-cli config get default_format";
  cmd->exact_args = 1;
  cmd->run = [](cli::Command& self, const Args& args) -> Status {
    auto value = config::Get(args[0]);
    if (!value) return value.status();
    printLine(self.Out(),
              args[0] + ": " + (value->empty() ? std::string("(not set)") : *value) + "\n");
    return {};
  };
  return cmd;
}

std::unique_ptr<cli::Command> newListCmd() {
  auto cmd = std::make_unique<cli::Command>("list", "List all configuration values");
  cmd->example =
      "  quorvik-cli config list\n  QUORVIK_CONFIG_DIR=./team-config quorvik-cli config list";
  cmd->run = [](cli::Command& self, const Args&) -> Status {
    auto loaded = config::Load();
    if (!loaded) return loaded.status();
    const config::Config& c = *loaded;
    printLine(self.Out(), "base_url:       " + shown(c.base_url) + "\n" +    //
                              "default_format: " + shown(c.format) + "\n" +  //
                              "editor:         " + shown(c.editor) + "\n" +  //
                              "pager:          " + shown(c.pager) + "\n" +   //
                              "\nConfig file: " + config::ConfigPath() + "\n");
    return {};
  };
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewConfigCmd() {
  auto cmd = std::make_unique<cli::Command>("config", "Manage quorvik-cli configuration");
  cmd->AddCommand(newInitCmd());
  cmd->AddCommand(newSetCmd());
  cmd->AddCommand(newGetCmd());
  cmd->AddCommand(newListCmd());
  return cmd;
}

}  // namespace qv::commands
