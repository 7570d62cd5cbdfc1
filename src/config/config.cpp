#include "config/config.h"

#include <yaml-cpp/yaml.h>

#include <map>
#include <optional>

#include "output/envelope.h"
#include "output/yaml_scalar.h"
#include "platform/env.h"
#include "text/text.h"
#include "transfer/weburl.h"
#include "util/file_io.h"

namespace qv::config {

namespace {

constexpr const char* kDefaultFormat = "table";

// The field a YAML key selects, or nullptr for any other key.
std::string* fieldFor(Config& config, const std::string& key) {
  if (key == "base_url") return &config.base_url;
  if (key == "default_format") return &config.format;
  if (key == "editor") return &config.editor;
  if (key == "pager") return &config.pager;
  return nullptr;
}

Error yamlError(const YAML::Mark& mark, const std::string& message) {
  if (mark.is_null()) return Fail("yaml: " + message);
  return Fail("yaml: line " + std::to_string(mark.line + 1) + ": " + message);
}

const char* kindName(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Sequence:
      return "a sequence";
    case YAML::NodeType::Map:
      return "a mapping";
    default:
      return "a scalar";
  }
}

// Decodes the document onto `config`: known keys with a text value overwrite their field, null
// values and unknown keys are skipped.
Status decodeOnto(const std::string& text, Config& config) {
  YAML::Node doc;
  try {
    doc = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return yamlError(e.mark, e.msg);
  }
  if (doc.IsNull()) return {};
  if (!doc.IsMap()) {
    return yamlError(doc.Mark(),
                     "expected a mapping of keys to values, found " + std::string(kindName(doc)));
  }
  std::map<std::string, int> seenAtLine;
  for (const auto& entry : doc) {
    if (!entry.first.IsScalar()) continue;
    const std::string& key = entry.first.Scalar();
    std::string* field = fieldFor(config, key);
    if (!field) continue;
    const int line = entry.first.Mark().line + 1;
    if (auto seen = seenAtLine.find(key); seen != seenAtLine.end()) {
      return yamlError(entry.first.Mark(), "mapping key \"" + key + "\" already defined at line " +
                                               std::to_string(seen->second));
    }
    seenAtLine[key] = line;
    const YAML::Node& value = entry.second;
    if (value.IsNull()) continue;
    if (!value.IsScalar()) {
      return yamlError(entry.first.Mark(),
                       key + ": expected a text value, found " + kindName(value));
    }
    *field = value.Scalar();
  }
  return {};
}

std::string yamlLine(const char* key, const std::string& value) {
  std::string line = std::string(key) + ": ";
  output::yaml::AppendPortableScalar(line, value);
  return line + "\n";
}

std::string encode(const Config& config) {
  std::string out = yamlLine("base_url", config.base_url);
  out += yamlLine("default_format", config.format);
  if (!config.editor.empty()) out += yamlLine("editor", config.editor);
  if (!config.pager.empty()) out += yamlLine("pager", config.pager);
  return out;
}

}  // namespace

Config DefaultConfig() { return Config{kDefaultBaseURL, kDefaultFormat, "", ""}; }

std::string ConfigDir() {
  std::string dir = platform::GetEnv("QUORVIK_CONFIG_DIR");
  if (!dir.empty()) return dir;
  return util::fileio::JoinPath({util::fileio::HomeDir(), ".config", "quorvik-cli"});
}

std::string ConfigPath() { return util::fileio::JoinPath({ConfigDir(), "config.yaml"}); }

Result<Config> Load() {
  Config config = DefaultConfig();
  const std::string path = ConfigPath();
  platform::ErrorCode err = 0;
  auto text = util::fileio::ReadRegularFile(path, util::fileio::kSettingsFileLimit, &err);
  if (!text) {
    if (util::fileio::IsNotFound(err)) return config;
    return text.error();
  }
  if (Status s = decodeOnto(*text, config); !s.ok()) return s.error();
  if (config.base_url.empty()) config.base_url = kDefaultBaseURL;
  if (config.format.empty()) config.format = kDefaultFormat;
  return config;
}

Status Save(const Config& config) {
  if (Status s = util::fileio::MakeDirs(ConfigDir(), 0700); !s.ok()) return s;
  return util::fileio::WriteFileAtomic(ConfigPath(), encode(config));
}

Result<std::string> Get(const std::string& key) {
  auto config = Load();
  if (!config) return config.error();
  const std::string* field = fieldFor(*config, key);
  return field ? *field : std::string();
}

Status Set(const std::string& key, const std::string& value) {
  if (Status refused = CheckSetting(key, value); !refused.ok()) return refused;
  // Load, change and save under one lock: two sets at once must not lose either value. When the
  // directory cannot be made or locked, Load or Save below fail with the file system's words.
  std::optional<util::fileio::DirectoryLock> lock;
  if (util::fileio::MakeDirs(ConfigDir(), 0700).ok()) {
    if (auto locked = util::fileio::LockDirectory(ConfigDir()))
      lock.emplace(std::move(locked.value()));
  }
  auto config = Load();
  if (!config) return config.status();
  if (std::string* field = fieldFor(*config, key)) *field = value;
  return Save(*config);
}

Status CheckSetting(const std::string& key, const std::string& value) {
  Config probe;
  if (fieldFor(probe, key) == nullptr) {
    return Fail("unknown key " + text::Quote(key) +
                ": use base_url, default_format, editor or pager");
  }
  if (value.empty()) return {};
  if (key == "default_format" && !output::ParseFormat(value)) {
    return Fail("invalid default_format " + text::Quote(value) + ": use " +
                output::JoinedFormNames(" or "));
  }
  // The address every request is built on: the client's own checks decide.
  if (key == "base_url" &&
      (transfer::ParseURLProblem(value) || transfer::SendableURLProblem(value))) {
    return Fail("invalid base_url " + text::Quote(value) +
                ": use an http or https address with a host");
  }
  return {};
}

}  // namespace qv::config
