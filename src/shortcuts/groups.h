// Every shortcut group offers its list of shortcuts; RegisterAll mounts them under the root, with
// the records of the root itself.
#pragma once

#include <vector>

#include "cli/command.h"
#include "shortcuts/common/body_file_flag.h"
#include "shortcuts/common/page_flags.h"
#include "shortcuts/common/shortcut.h"

namespace qv::shortcuts {

namespace api {
std::vector<Shortcut> Shortcuts();
}
namespace branch {
std::vector<Shortcut> Shortcuts();
}
namespace ci {
std::vector<Shortcut> Shortcuts();
}
namespace commit {
std::vector<Shortcut> Shortcuts();
}
namespace issue {
std::vector<Shortcut> Shortcuts();
}
namespace label {
std::vector<Shortcut> Shortcuts();
}
namespace milestone {
std::vector<Shortcut> Shortcuts();
}
namespace org {
std::vector<Shortcut> Shortcuts();
}
namespace pr {
std::vector<Shortcut> Shortcuts();
}
namespace release {
std::vector<Shortcut> Shortcuts();
}
namespace repo {
std::vector<Shortcut> Shortcuts();
}
namespace search {
std::vector<Shortcut> Shortcuts();
}
namespace user {
std::vector<Shortcut> Shortcuts();
}
namespace webhook {
std::vector<Shortcut> Shortcuts();
}

// The groups: name, description (the group command's short help) and shortcuts.
struct ShortcutGroup {
  const char* name;
  const char* description;
  std::vector<Shortcut> (*shortcuts)();
};
const std::vector<ShortcutGroup>& ShortcutGroups();

// The records of the root itself, mounted under their bare names (`api`).
std::vector<Shortcut> RootShortcuts();

// Mounts every group of ShortcutGroups, and the root's own records, under `root`.
void RegisterAll(cli::Command& root);

}  // namespace qv::shortcuts
