// Every shortcut group offers its list of shortcuts; RegisterAll mounts them under the root.
#pragma once

#include <vector>

#include "cli/command.h"
#include "shortcuts/common/page_flags.h"
#include "shortcuts/common/shortcut.h"

namespace qv::shortcuts {

namespace branch { std::vector<Shortcut> Shortcuts(); }
namespace ci { std::vector<Shortcut> Shortcuts(); }
namespace commit { std::vector<Shortcut> Shortcuts(); }
namespace issue { std::vector<Shortcut> Shortcuts(); }
namespace label { std::vector<Shortcut> Shortcuts(); }
namespace milestone { std::vector<Shortcut> Shortcuts(); }
namespace org { std::vector<Shortcut> Shortcuts(); }
namespace pr { std::vector<Shortcut> Shortcuts(); }
namespace release { std::vector<Shortcut> Shortcuts(); }
namespace repo { std::vector<Shortcut> Shortcuts(); }
namespace search { std::vector<Shortcut> Shortcuts(); }
namespace user { std::vector<Shortcut> Shortcuts(); }
namespace webhook { std::vector<Shortcut> Shortcuts(); }

// The thirteen groups: name, description (the group command's short help) and shortcuts.
struct ShortcutGroup {
  const char* name;
  const char* description;
  std::vector<Shortcut> (*shortcuts)();
};
const std::vector<ShortcutGroup>& ShortcutGroups();

// Mounts every group of ShortcutGroups under `root`.
void RegisterAll(cli::Command& root);

}  // namespace qv::shortcuts
