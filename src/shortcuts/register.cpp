#include <memory>
#include <string>

#include "shortcuts/groups.h"

namespace qv::shortcuts {

const std::vector<ShortcutGroup>& ShortcutGroups() {
  static const std::vector<ShortcutGroup> kGroups = {
      {"repo", "Repository operations", shortcuts::repo::Shortcuts},
      {"issue", "Issue operations", shortcuts::issue::Shortcuts},
      {"pr", "Pull request operations", shortcuts::pr::Shortcuts},
      {"release", "Release operations", shortcuts::release::Shortcuts},
      {"branch", "Branch operations", shortcuts::branch::Shortcuts},
      {"org", "Organization operations", shortcuts::org::Shortcuts},
      {"user", "User operations", shortcuts::user::Shortcuts},
      {"search", "Search operations", shortcuts::search::Shortcuts},
      {"ci", "CI/CD operations", shortcuts::ci::Shortcuts},
      {"commit", "Commit operations", shortcuts::commit::Shortcuts},
      {"milestone", "Milestone operations", shortcuts::milestone::Shortcuts},
      {"webhook", "Webhook operations", shortcuts::webhook::Shortcuts},
      {"label", "Issue label operations", shortcuts::label::Shortcuts},
  };
  return kGroups;
}

void RegisterAll(cli::Command& root) {
  for (const ShortcutGroup& g : ShortcutGroups()) {
    auto cmd = std::make_unique<cli::Command>(g.name, g.description);
    MountShortcuts(*cmd, g.shortcuts());
    root.AddCommand(std::move(cmd));
  }
}

}  // namespace qv::shortcuts
