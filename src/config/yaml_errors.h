// How the settings files (config.yaml, aliases.yaml) word what is wrong in them.
#pragma once

#include <yaml-cpp/yaml.h>

#include <string>

#include "status/status.h"

namespace qv::config {

// "yaml: line N: message", or "yaml: message" where the reader knows no place.
Error YamlError(const YAML::Mark& mark, const std::string& message);
// "a sequence", "a mapping" or "a scalar".
const char* KindName(const YAML::Node& node);

}  // namespace qv::config
