// The configuration file config.yaml: its record, its location and its reading and writing.
#pragma once

#include <string>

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
std::string ConfigDir();
std::string ConfigPath();
Result<Config> Load();
Status Save(const Config& config);
Result<std::string> Get(const std::string& key);
Status Set(const std::string& key, const std::string& value);
// Refuses what Set could not store: a key other than the four, a default_format other than
// json, table and yaml, a base_url that is no http or https address with a host. An empty
// value passes; loading reads it as the default. Set checks first, before reading the file.
Status CheckSetting(const std::string& key, const std::string& value);

}  // namespace qv::config
