// profile list / create / delete: each profile is a configuration and a credential of its own,
// for one forge.
#include "commands/profile_cmd.h"

#include <algorithm>
#include <cstdio>

#include "auth/token_store.h"
#include "auth/transport.h"
#include "config/config.h"
#include "output/display_width.h"
#include "platform/terminal.h"
#include "text/text.h"
#include "util/control_chars.h"
#include "util/redact.h"

namespace qv::commands {

namespace {

using Args = std::vector<std::string>;

// A value read from a file, as a line shows it: a URL's password hidden, no terminal controls.
std::string shown(const std::string& text) {
  return util::ShowControls(util::redact::Redact(text));
}

std::string padded(const std::string& text, size_t width) {
  size_t used = output::display::Width(text);
  return text + std::string(width > used ? width - used : 0, ' ') + "  ";
}

// What the listing says of a profile's credential: where it is stored, and the forge it was made
// for when that is not the profile's.
std::string credentialState(const std::string& profile, const std::string& base_url) {
  auto stored = auth::LoadCredential(profile);
  if (!stored || stored->secret.empty()) return "none";
  std::string where = stored->store == auth::Store::Keyring ? "keyring" : "file";
  if (!stored->origin.empty() && stored->origin != auth::CredentialOrigin(base_url)) {
    where += " (for " + shown(stored->origin) + ")";
  }
  return where;
}

Status runList(cli::Command& self, const Args&) {
  std::vector<std::string> profiles{""};
  for (std::string& name : config::ListProfiles()) profiles.push_back(std::move(name));
  struct Row {
    std::string mark, name, base_url, credential;
  };
  std::vector<Row> rows{{" ", "NAME", "BASE URL", "CREDENTIAL"}};
  for (const std::string& profile : profiles) {
    auto cfg = config::LoadProfile(profile);
    std::string base_url = cfg ? cfg->base_url : "";
    rows.push_back({profile == config::SelectedProfile() ? "*" : " ", config::ProfileLabel(profile),
                    cfg ? shown(base_url) : "(config.yaml unreadable)",
                    credentialState(profile, base_url)});
  }
  size_t nameWidth = 0, urlWidth = 0;
  for (const Row& row : rows) {
    nameWidth = std::max(nameWidth, output::display::Width(row.name));
    urlWidth = std::max(urlWidth, output::display::Width(row.base_url));
  }
  std::string text;
  for (const Row& row : rows) {
    text += row.mark + " " + padded(row.name, nameWidth) + padded(row.base_url, urlWidth) +
            row.credential + "\n";
  }
  platform::Write(self.Out(), text);
  return {};
}

Status runCreate(cli::Command& self, const Args& args) {
  const std::string& name = args[0];
  std::string base_url = self.GetString("base-url");
  if (Status s = config::CreateProfile(name, base_url); !s.ok()) return s;
  auto created = config::LoadProfile(name);
  platform::Write(self.Out(), "\u2713 Profile " + name + " created for " +
                                  shown(created ? created->base_url : base_url) + "\n" +
                                  "  Log in with: quorvik-cli --profile " + name + " auth login\n");
  return {};
}

Status runDelete(cli::Command& self, const Args& args) {
  const std::string& name = args[0];
  bool existed = false;
  if (Status s = config::RemoveProfileConfig(name, existed); !s.ok()) return s;
  bool hadCredential = false;
  if (Status s = auth::DeleteToken(name, &hadCredential); !s.ok()) {
    return Error::Wrap("failed to delete token", s.error());
  }
  if (!existed && !hadCredential) {
    return Fail("profile " + text::Quote(name) + " does not exist");
  }
  platform::Write(self.Out(), "\u2713 Profile " + name + " deleted\n");
  return {};
}

}  // namespace

std::vector<std::string> ProfileNames() {
  std::vector<std::string> names{config::kDefaultProfile};
  for (std::string& name : config::ListProfiles()) names.push_back(std::move(name));
  return names;
}

std::unique_ptr<cli::Command> NewProfileCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "profile", "Manage profiles: a configuration and a credential for each forge");
  cmd->long_help =
      "A profile is a configuration file and a stored credential of their own, for one forge. "
      "Every command works in one profile: the one --profile names, else the one "
      "QUORVIK_PROFILE names, else the default profile (config.yaml in the configuration "
      "directory and the credential of today's login). A named profile keeps its configuration "
      "in profiles/NAME/config.yaml of the configuration directory and its credential under the "
      "keyring account NAME, or in ~/.config/quorvik-cli/profiles/NAME/credentials.";
  cmd->example =
      "  quorvik-cli profile create work --base-url https://git.example.com/api\n"
      "  quorvik-cli --profile work auth login\n"
      "  quorvik-cli --profile work issue +list\n"
      "  quorvik-cli profile list";

  auto list = std::make_unique<cli::Command>("list", "List the profiles");
  list->example = "  quorvik-cli profile list";
  list->long_help =
      "Lists the profiles, the default one first, each with its base URL and where its "
      "credential is stored (keyring, file or none; with the forge it was made for when that is "
      "another one). The profile this command runs in is marked with *.";
  list->exact_args = 0;
  list->run = runList;
  cmd->AddCommand(std::move(list));

  auto create = std::make_unique<cli::Command>("create <name>", "Create a profile for a forge");
  create->example =
      "  quorvik-cli profile create work --base-url https://git.example.com/api\n"
      "  quorvik-cli profile create local --base-url http://127.0.0.1:3000/api";
  create->long_help =
      "Creates the profile NAME (letters, digits, \"-\" and \"_\") with its own configuration, "
      "whose base_url is the address given (checked as `config set base_url` checks it). Log in "
      "to it with `quorvik-cli --profile NAME auth login`.";
  create->exact_args = 1;
  create->AddFlag({.name = "base-url",
                   .usage = "Base URL of the forge's API, e.g. https://git.example.com/api",
                   .required = true});
  create->run = runCreate;
  cmd->AddCommand(std::move(create));

  auto remove = std::make_unique<cli::Command>(
      "delete <name>", "Delete a profile with its configuration and its credential");
  remove->long_help =
      "Deletes the profile NAME: its config.yaml and its stored credential, from the keyring "
      "and from the file. The default profile cannot be deleted.";
  remove->exact_args = 1;
  remove->suggest_args = config::ListProfiles;
  remove->example = "  quorvik-cli profile delete work";
  remove->run = runDelete;
  cmd->AddCommand(std::move(remove));
  return cmd;
}

}  // namespace qv::commands
