// What a run may do with the local files its flags name (the flags marked local_path), and the
// reading and the directories that keep to it. The command line's own run does what the user
// asks; a tool call, whose arguments a model chose (perhaps steered by text a stranger wrote on
// the forge), keeps to its working directory and writes no control file.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "status/status.h"

namespace qv::shortcuts {

struct LocalFiles {
  // Relative paths beneath the working directory only: symbolic links are resolved and a path
  // they lead outside is refused; files are then opened component by component without
  // following a link, so that a link put in meanwhile leads nowhere else. The file of the stored
  // credential is never read, and errors name places in a file read, never its bytes.
  bool confined = false;
  // Nothing is written whose path has a component starting with "." (.git, .ssh, .bashrc).
  bool no_hidden = false;
  // An existing file is never replaced.
  bool no_replace = false;
};

// Whether a component of `path` starts with "." (a "." component itself, which names the
// directory it is in, does not count).
bool HasHiddenComponent(std::string_view path);

// `path` as the files of a run are found: for a confined run resolved beneath the working
// directory ("open PATH: the path leads outside the working directory" when it cannot be), else
// as given.
Result<std::string> ResolveLocalPath(const LocalFiles& policy, const std::string& path);

// The content of the file `path`. Errors read "open PATH: cause" (or "read PATH: cause").
Result<std::string> ReadLocalFile(const LocalFiles& policy, const std::string& path);

// The content of the file `name`, or of standard input for "-" (which a confined run does not
// read: it is not the user's). Errors as ReadLocalFile's.
Result<std::string> ReadLocalInput(const LocalFiles& policy, const std::string& name);

// The directory `resolved` (what ResolveLocalPath gave for `path`), made first with its missing
// parents (mode 0755). Errors read "mkdir ...: cause" or "open PATH: cause".
Result<platform::Directory> OpenLocalDirectory(const LocalFiles& policy,
                                               const std::string& resolved,
                                               const std::string& path);

}  // namespace qv::shortcuts
