/*
 * Turns a profile's config.yaml into a Config record and back. Reading starts from the built-in
 * defaults, lays the file's known keys over them, and fills base_url and format again if they come
 * out empty. Writing encodes the whole record and replaces the file, so changing one key is a
 * load, an assignment and a save, made under a lock on the profile's directory where one can be
 * had. Creating and removing profiles use a different lock, on profiles/.
 */
#include "config/config.h"

#include <yaml-cpp/yaml.h>

#include <map>
#include <optional>

#include "config/yaml_errors.h"
#include "output/envelope.h"
#include "output/yaml_scalar.h"
#include "text/text.h"
#include "transfer/weburl.h"
#include "util/file_io.h"

namespace qv::config {

namespace {

constexpr const char* kDefaultFormat = "table";

// The field a YAML key selects, or nullptr for any other key.
std::string* fieldFor(Config& config, const std::string& key) {
  // Reading, Get, Set and CheckSetting all look keys up here. A new key needs a line here and one
  // in encode, or Set would accept it and the save would drop it.
  if (key == "base_url") return &config.base_url;
  if (key == "default_format") return &config.format;
  if (key == "editor") return &config.editor;
  if (key == "pager") return &config.pager;
  return nullptr;
}

// Decodes the document onto `config`: known keys with a text value overwrite their field, null
// values and unknown keys are skipped.
Status decodeOnto(const std::string& text, Config& config) {
  YAML::Node doc;
  try {
    doc = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return YamlError(e.mark, e.msg);
  }
  // An empty file, or one that holds only comments, parses to a null document and leaves the
  // defaults in place.
  if (doc.IsNull()) return {};
  if (!doc.IsMap()) {
    return YamlError(doc.Mark(),
                     "expected a mapping of keys to values, found " + std::string(KindName(doc)));
  }
  std::map<std::string, int> seenAtLine;
  for (const auto& entry : doc) {
    if (!entry.first.IsScalar()) continue;
    const std::string& key = entry.first.Scalar();
    std::string* field = fieldFor(config, key);
    if (!field) continue;
    const int line = entry.first.Mark().line + 1;
    if (auto seen = seenAtLine.find(key); seen != seenAtLine.end()) {
      return YamlError(entry.first.Mark(), "mapping key \"" + key + "\" already defined at line " +
                                               std::to_string(seen->second));
    }
    seenAtLine[key] = line;
    const YAML::Node& value = entry.second;
    if (value.IsNull()) continue;
    if (!value.IsScalar()) {
      return YamlError(entry.first.Mark(),
                       key + ": expected a text value, found " + KindName(value));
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

// Builds the file from the four fields alone, so comments and unknown keys of the old file do not
// survive a save.
std::string encode(const Config& config) {
  std::string out = yamlLine("base_url", config.base_url);
  out += yamlLine("default_format", config.format);
  if (!config.editor.empty()) out += yamlLine("editor", config.editor);
  if (!config.pager.empty()) out += yamlLine("pager", config.pager);
  return out;
}

std::string configPathOf(const std::string& profile) {
  return util::fileio::JoinPath({ProfileDir(profile), "config.yaml"});
}

// Does not ask whether the profile exists, because CreateProfile makes new ones through it; Save
// does its own check first.
Status saveIn(const std::string& profile, const Config& config) {
  if (Status s = util::fileio::MakeDirs(ProfileDir(profile), 0700); !s.ok()) return s;
  return util::fileio::WriteFileAtomic(configPathOf(profile), encode(config));
}

// The lock that profiles are made and removed under: that of the directory profiles/.
Result<util::fileio::DirectoryLock> lockProfiles() {
  // The directory has to exist before it can be locked, so even removing a profile that was never
  // there can leave an empty profiles/ behind.
  std::string dir = util::fileio::JoinPath({ConfigRoot(), "profiles"});
  if (Status s = util::fileio::MakeDirs(dir, 0700); !s.ok()) return s.error();
  return util::fileio::LockDirectory(dir);
}

}  // namespace

Config DefaultConfig() { return Config{kDefaultBaseURL, kDefaultFormat, "", ""}; }

std::string ConfigDir() { return ProfileDir(SelectedProfile()); }

std::string ConfigPath() { return configPathOf(SelectedProfile()); }

Result<Config> LoadProfile(const std::string& profile) {
  Config config = DefaultConfig();
  const std::string path = configPathOf(profile);
  platform::ErrorCode err = 0;
  auto text = util::fileio::ReadRegularFile(path, util::fileio::kSettingsFileLimit, &err);
  if (!text) {
    // Only a missing file stands for a missing profile or for the defaults. Any other read failure
    // is returned, so a file that cannot be read does not pass for one that was never written.
    if (!util::fileio::IsNotFound(err)) return text.error();
    if (!profile.empty()) return MissingProfile(profile);
    return config;
  }
  if (Status s = decodeOnto(*text, config); !s.ok()) return s.error();
  // decodeOnto skips nulls but stores an empty text, which is replaced here. That is how setting
  // base_url or default_format to "" brings its default back, while an empty editor or pager stays
  // empty.
  if (config.base_url.empty()) config.base_url = kDefaultBaseURL;
  if (config.format.empty()) config.format = kDefaultFormat;
  return config;
}

Result<Config> Load() { return LoadProfile(SelectedProfile()); }

Status Save(const Config& config) {
  if (!ProfileExists(SelectedProfile())) return MissingProfile(SelectedProfile());
  return saveIn(SelectedProfile(), config);
}

Result<std::string> Get(const std::string& key) {
  auto config = Load();
  if (!config) return config.error();
  // An unknown key gives an empty text and no error, the same answer as an unset editor or pager.
  const std::string* field = fieldFor(*config, key);
  return field ? *field : std::string();
}

Status Set(const std::string& key, const std::string& value) {
  if (Status refused = CheckSetting(key, value); !refused.ok()) return refused;
  // A profile that does not exist is not made by a setting (its directory neither).
  if (!ProfileExists(SelectedProfile())) return MissingProfile(SelectedProfile());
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
  // Serves only to ask fieldFor whether the key is known; its fields are not read.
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

Status CreateProfile(const std::string& name, const std::string& base_url) {
  if (Status refused = CheckProfileName(name); !refused.ok()) return refused;
  if (name == kDefaultProfile) {
    return Fail(
        "the default profile always exists: set its base URL with quorvik-cli config set "
        "base_url URL");
  }
  if (Status refused = CheckSetting("base_url", base_url); !refused.ok()) return refused;
  auto lock = lockProfiles();
  if (!lock) return lock.error();
  // Asked with the lock held: otherwise two runs creating the same name could both find it free,
  // and the later one would overwrite the other's base_url. The lock is kept until saveIn has
  // finished.
  if (ProfileExists(name)) return Fail("profile " + text::Quote(name) + " already exists");
  Config config = DefaultConfig();
  config.base_url = base_url;
  return saveIn(name, config);
}

Status RemoveProfileConfig(const std::string& name, bool& existed) {
  existed = false;
  if (Status refused = CheckProfileName(name); !refused.ok()) return refused;
  if (name == kDefaultProfile) return Fail("the default profile cannot be deleted");
  auto lock = lockProfiles();
  if (!lock) return lock.error();
  platform::ErrorCode err = 0;
  // Removing this file is what ends the profile, since ProfileExists looks for nothing else.
  Status removed = util::fileio::RemoveFile(configPathOf(name), &err);
  // A file that was not there counts as success with `existed` still false. Any other failure
  // returns before the directory is touched.
  if (!removed.ok() && !util::fileio::IsNotFound(err)) return removed;
  existed = removed.ok();
  // Files of the user's own in the directory keep it, and are no profile.
  (void)platform::RemoveEmptyDirectory(ProfileDir(name));
  return {};
}

}  // namespace qv::config
