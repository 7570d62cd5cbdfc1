#include "config/aliases.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <optional>

#include "config/profile.h"
#include "config/yaml_errors.h"
#include "output/yaml_scalar.h"
#include "text/text.h"
#include "util/file_io.h"

namespace qv::config {

namespace {

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The document as aliases, or what is wrong with it (without the file's name).
Result<Aliases> decode(const std::string& text) {
  YAML::Node doc;
  try {
    doc = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return YamlError(e.mark, e.msg);
  }
  Aliases aliases;
  if (doc.IsNull()) return aliases;
  if (!doc.IsMap()) {
    return YamlError(doc.Mark(), "expected a mapping of alias names to command lines, found " +
                                     std::string(KindName(doc)));
  }
  for (const auto& entry : doc) {
    const YAML::Mark at = entry.first.Mark();
    if (!entry.first.IsScalar() || !IsAliasName(entry.first.Scalar())) {
      return YamlError(at, "invalid alias name " + (entry.first.IsScalar()
                                                        ? text::Quote(entry.first.Scalar())
                                                        : std::string(KindName(entry.first))));
    }
    const std::string& name = entry.first.Scalar();
    if (!entry.second.IsScalar()) {
      return YamlError(at, name + ": expected a command line, found " + KindName(entry.second));
    }
    if (!aliases.emplace(name, entry.second.Scalar()).second) {
      return YamlError(at, "alias \"" + name + "\" defined twice");
    }
  }
  return aliases;
}

std::string encode(const Aliases& aliases) {
  std::string out;
  for (const auto& [name, expansion] : aliases) {
    output::yaml::AppendPortableScalar(out, name);
    out += ": ";
    output::yaml::AppendPortableScalar(out, expansion);
    out += "\n";
  }
  return out;
}

// Loads, changes and saves the aliases under the lock of the configuration directory; `change`
// tells whether it changed anything (nothing is written otherwise).
template <typename Change>
Status update(Change change) {
  std::optional<util::fileio::DirectoryLock> lock;
  if (util::fileio::MakeDirs(ConfigRoot(), 0700).ok()) {
    if (auto locked = util::fileio::LockDirectory(ConfigRoot())) lock.emplace(std::move(*locked));
  }
  auto aliases = LoadAliases();
  if (!aliases) return aliases.error();
  if (!change(*aliases)) return {};
  if (Status s = util::fileio::MakeDirs(ConfigRoot(), 0700); !s.ok()) return s;
  return util::fileio::WriteFileAtomic(AliasesPath(), encode(*aliases));
}

}  // namespace

std::string AliasesPath() { return util::fileio::JoinPath({ConfigRoot(), "aliases.yaml"}); }

bool IsAliasName(const std::string& name) {
  return !name.empty() && isNameStart(name[0]) && std::all_of(name.begin(), name.end(), [](char c) {
    return isNameStart(c) || c == '-' || c == '_';
  });
}

Result<Aliases> LoadAliases() {
  const std::string path = AliasesPath();
  platform::ErrorCode err = 0;
  auto text = util::fileio::ReadRegularFile(path, util::fileio::kSettingsFileLimit, &err);
  if (!text) {
    if (util::fileio::IsNotFound(err)) return Aliases{};
    return text.error();
  }
  auto aliases = decode(*text);
  if (!aliases) return Error::Wrap(path, aliases.error());
  return aliases;
}

Status SetAlias(const std::string& name, const std::string& expansion) {
  return update([&](Aliases& aliases) {
    aliases[name] = expansion;
    return true;
  });
}

Status DeleteAlias(const std::string& name, bool& existed) {
  existed = false;
  return update([&](Aliases& aliases) {
    existed = aliases.erase(name) > 0;
    return existed;
  });
}

}  // namespace qv::config
