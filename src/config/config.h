// The configuration file config.yaml: its record, its location and its reading and writing.
#pragma once

#include <string>

#include "config/profile.h"
#include "status/status.h"

namespace qv::config {

struct Config {
  std::string base_url;  // base_url
  std::string format;    // default_format
  std::string editor;    // editor (left out of the file while empty)
  std::string pager;     // pager (left out of the file while empty)
};

// The forge endpoint used until the user sets base_url.
inline constexpr const char* kDefaultBaseURL = "https://quorvik.example/api";

Config DefaultConfig();
// The directory and the config.yaml of the selected profile (SelectedProfile).
std::string ConfigDir();
std::string ConfigPath();
// The selected profile's configuration. A named profile that does not exist is an error
// (MissingProfile); the default one reads as the defaults while it has no file.
Result<Config> Load();
// As Load, for any profile ("" for the default one).
Result<Config> LoadProfile(const std::string& profile);
// Writes the selected profile's configuration; a named profile must exist already.
Status Save(const Config& config);
Result<std::string> Get(const std::string& key);
Status Set(const std::string& key, const std::string& value);
// Refuses what Set could not store: a key other than the four, a default_format other than
// json, table and yaml, a base_url that is no http or https address with a host. An empty
// value passes; loading reads it as the default. Set checks first, before reading the file.
Status CheckSetting(const std::string& key, const std::string& value);

// Makes the named profile with its config.yaml holding `base_url` (checked as Set checks it)
// and the default format. Refuses the default profile's name and a profile that exists.
Status CreateProfile(const std::string& name, const std::string& base_url);
// Removes the named profile's config.yaml, and its directory when nothing else is left in it.
// `existed` tells whether the profile existed.
Status RemoveProfileConfig(const std::string& name, bool& existed);

}  // namespace qv::config
