/*
 * Words YAML errors for the user, counting lines from 1 where the parser's marks count from 0.
 */
#include "config/yaml_errors.h"

namespace qv::config {

Error YamlError(const YAML::Mark& mark, const std::string& message) {
  if (mark.is_null()) return Fail("yaml: " + message);
  return Fail("yaml: line " + std::to_string(mark.line + 1) + ": " + message);
}

const char* KindName(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Sequence:
      return "a sequence";
    case YAML::NodeType::Map:
      return "a mapping";
    default:
      return "a scalar";
  }
}

}  // namespace qv::config
