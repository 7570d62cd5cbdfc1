#include "config/config.h"

#include <yaml-cpp/yaml.h>

#include <map>
#include <optional>

#include "output/envelope.h"
#include "platform/env.h"
#include "text/text.h"
#include "transfer/weburl.h"
#include "util/file_io.h"

namespace qv::config {

namespace {

constexpr const char* kDefaultFormat = "table";

// The field a YAML key selects, or nullptr for any other key.
std::string* fieldFor(Config& config, const std::string& key) {
  if (key == "base_url") return &config.BaseURL;
  if (key == "default_format") return &config.Format;
  if (key == "editor") return &config.Editor;
  if (key == "pager") return &config.Pager;
  return nullptr;
}

Error yamlError(const YAML::Mark& mark, const std::string& message) {
  if (mark.is_null()) return Error{"yaml: " + message, std::nullopt};
  return Error{"yaml: line " + std::to_string(mark.line + 1) + ": " + message, std::nullopt};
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

bool isAsciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool lowerEquals(const std::string& value, std::string_view word) {
  if (value.size() != word.size()) return false;
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// A value may go unquoted only when every YAML reader takes it back as the same text: plain
// URL-like characters, no indicator at the start, and not a word or number that a reader could
// take for null, a boolean or a number.
bool canBePlain(const std::string& value) {
  if (value.empty()) return false;
  for (unsigned char c : value) {
    if (!isAsciiAlnum(c) &&
        std::string_view("-_./:@+%=?&~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  const char first = value.front();
  if (!isAsciiAlnum(static_cast<unsigned char>(first)) && first != '/' && first != '_' &&
      first != '.') {
    return false;
  }
  if (value.back() == ':') return false;
  for (std::string_view word :
       {"null", "true", "false", "yes", "no", "on", "off", "y", "n", ".inf", ".nan"}) {
    if (lowerEquals(value, word)) return false;
  }
  // A digit first, or after a leading dot a digit or the digit separator "_" (._5 is a float
  // to a YAML 1.1 reader).
  const char lead = first == '.' && value.size() > 1 ? value[1] : first;
  if ((lead >= '0' && lead <= '9') || (first == '.' && lead == '_')) return false;
  return true;
}

std::string quoted(const std::string& value) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          // Bytes from 0x80 up are written as they are, so any text (even one that is not
          // valid UTF-8) reads back unchanged.
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string yamlLine(const char* key, const std::string& value) {
  return std::string(key) + ": " + (canBePlain(value) ? value : quoted(value)) + "\n";
}

std::string encode(const Config& config) {
  std::string out = yamlLine("base_url", config.BaseURL);
  out += yamlLine("default_format", config.Format);
  if (!config.Editor.empty()) out += yamlLine("editor", config.Editor);
  if (!config.Pager.empty()) out += yamlLine("pager", config.Pager);
  return out;
}

}  // namespace

Config DefaultConfig() { return Config{kDefaultBaseURL, kDefaultFormat, "", ""}; }

std::string ConfigDir() {
  std::string dir = platform::GetEnv("QUORVIK_CONFIG_DIR");
  if (!dir.empty()) return dir;
  return fileio::JoinPath({fileio::HomeDir(), ".config", "quorvik-cli"});
}

std::string ConfigPath() { return fileio::JoinPath({ConfigDir(), "config.yaml"}); }

Result<Config> Load() {
  Config config = DefaultConfig();
  const std::string path = ConfigPath();
  platform::ErrorCode err = 0;
  auto text = fileio::ReadFile(path, &err);
  if (!text) {
    if (fileio::IsNotFound(err)) return config;
    return text.error();
  }
  if (Status s = decodeOnto(*text, config); !s.ok()) return s.error();
  if (config.BaseURL.empty()) config.BaseURL = kDefaultBaseURL;
  if (config.Format.empty()) config.Format = kDefaultFormat;
  return config;
}

Status Save(const Config& config) {
  if (Status s = fileio::MakeDirs(ConfigDir(), 0700); !s.ok()) return s;
  return fileio::WriteFileAtomic(ConfigPath(), encode(config));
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
  std::optional<fileio::DirectoryLock> lock;
  if (fileio::MakeDirs(ConfigDir(), 0700).ok()) {
    if (auto locked = fileio::LockDirectory(ConfigDir())) lock.emplace(std::move(locked.value()));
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
  if (key == "default_format" && !IsFormatName(value)) {
    return Fail("invalid default_format " + text::Quote(value) + ": use json, table or yaml");
  }
  // The address every request is built on: the client's own checks decide.
  if (key == "base_url" && (client::ParseURLProblem(value) || client::SendableURLProblem(value))) {
    return Fail("invalid base_url " + text::Quote(value) +
                ": use an http or https address with a host");
  }
  return {};
}

}  // namespace qv::config
