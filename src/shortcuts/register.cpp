#include <memory>
#include <string>

#include "shortcuts/groups.h"

namespace qv::shortcuts {

const std::vector<ShortcutGroup>& ShortcutGroups() {
  static const std::vector<ShortcutGroup> kGroups = {
      {"repo", "Repository operations", repo::Shortcuts},
      {"issue", "Issue operations", issue::Shortcuts},
      {"pr", "Pull request operations", pr::Shortcuts},
      {"release", "Release operations", release::Shortcuts},
      {"branch", "Branch operations", branch::Shortcuts},
      {"org", "Organization operations", org::Shortcuts},
      {"user", "User operations", user::Shortcuts},
      {"search", "Search operations", search::Shortcuts},
      {"ci", "CI/CD operations", ci::Shortcuts},
      {"commit", "Commit operations", commit::Shortcuts},
      {"milestone", "Milestone operations", milestone::Shortcuts},
      {"webhook", "Webhook operations", webhook::Shortcuts},
      {"label", "Issue label operations", label::Shortcuts},
  };
  return kGroups;
}

std::vector<Shortcut> RootShortcuts() { return api::Shortcuts(); }

void RegisterAll(cli::Command& root) {
  for (const ShortcutGroup& g : ShortcutGroups()) {
    // A group's records are made and mounted only when the command line names the group, or
    // something lists its commands: a run pays for the group it runs, not for all of them.
    auto cmd = std::make_unique<cli::Command>(g.name, g.description);
    cmd->BuildChildrenWith(
        [make = g.shortcuts](cli::Command& group) { MountShortcuts(group, make()); });
    root.AddCommand(std::move(cmd));
  }
  MountShortcuts(root, RootShortcuts());
}

}  // namespace qv::shortcuts
