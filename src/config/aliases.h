// aliases.yaml beside config.yaml in the configuration directory: names for command lines,
// one file for every profile (an expansion may choose one with --profile).
#pragma once

#include <map>
#include <string>

#include "status/status.h"

namespace qv::config {

// Alias names, each with the command line it stands for (as typed, split when expanded).
using Aliases = std::map<std::string, std::string>;

// ConfigRoot()/aliases.yaml, whether it exists or not.
std::string AliasesPath();
// Whether `name` may name an alias: ASCII letters, digits, "-" and "_", starting with a letter
// or a digit.
bool IsAliasName(const std::string& name);
// The aliases; none while the file does not exist. An error names the file.
Result<Aliases> LoadAliases();
// Adds or replaces one alias, and removes one, each as one change under the configuration
// directory's lock (that of config set), the file replaced atomically. `existed` tells whether
// the alias was there.
Status SetAlias(const std::string& name, const std::string& expansion);
Status DeleteAlias(const std::string& name, bool& existed);

}  // namespace qv::config
