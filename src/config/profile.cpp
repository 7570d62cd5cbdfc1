/*
 * Keeps the one profile name a run works in and maps profile names to directories. SelectProfile
 * has to run first: it takes the name from the flag or the environment, checks it and stores it
 * for SelectedProfile to hand out. The default profile is the empty string inside the program,
 * which ProfileDir turns into the configuration root; other names become directories under
 * profiles/.
 */
#include "config/profile.h"

#include <algorithm>

#include "platform/env.h"
#include "text/text.h"
#include "util/file_io.h"

namespace qv::config {

namespace {

// Written once, by SelectProfile before the action runs; only read after that.
std::string& selected() {
  static std::string name;
  return name;
}

// Compares ranges instead of calling isalnum, so the locale has no say. Without "/" and "." a
// checked name stays a single directory under profiles/.
bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::string configFileOf(const std::string& profile) {
  return util::fileio::JoinPath({ProfileDir(profile), "config.yaml"});
}

}  // namespace

Status CheckProfileName(const std::string& name, const std::string& what) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), isNameCharacter)) {
    return Fail("invalid " + what + " " + text::Quote(name) +
                ": use letters, digits, \"-\" and \"_\"");
  }
  if (util::fileio::IsReservedName(name, platform::PathStyle::Windows)) {
    return Fail("invalid " + what + " " + text::Quote(name) +
                ": Windows keeps that name for a device");
  }
  return {};
}

Status SelectProfile(const std::string& flag) {
  std::string name = flag;
  std::string what = "--profile";
  if (name.empty()) {
    name = platform::GetEnv("QUORVIK_PROFILE");
    what = kProfileVariable;
  }
  if (!name.empty()) {
    if (Status refused = CheckProfileName(name, what); !refused.ok()) return refused;
  }
  // Storing "default" as "" leaves one spelling of the default profile, so callers need only test
  // for empty.
  selected() = name == kDefaultProfile ? "" : name;
  return {};
}

const std::string& SelectedProfile() { return selected(); }

std::string ProfileLabel(const std::string& profile) {
  return profile.empty() ? kDefaultProfile : profile;
}

std::string ConfigRoot() {
  std::string dir = platform::GetEnv("QUORVIK_CONFIG_DIR");
  if (!dir.empty()) return dir;
  return util::fileio::JoinPath({util::fileio::HomeDir(), ".config", "quorvik-cli"});
}

std::string ProfileDir(const std::string& profile) {
  if (profile.empty()) return ConfigRoot();
  return util::fileio::JoinPath({ConfigRoot(), "profiles", profile});
}

bool ProfileExists(const std::string& profile) {
  return profile.empty() || platform::KindOf(configFileOf(profile)) == platform::FileKind::Regular;
}

std::vector<std::string> ListProfiles() {
  std::vector<std::string> names;
  std::vector<std::string> entries;
  // A profiles/ directory that is missing or cannot be listed gives an empty list, not an error.
  if (platform::DirectoryNames(util::fileio::JoinPath({ConfigRoot(), "profiles"}), entries) != 0) {
    return names;
  }
  for (std::string& entry : entries) {
    // A directory named "default" is left out because SelectProfile turns that name into the
    // configuration root and could not reach it.
    if (entry != kDefaultProfile && CheckProfileName(entry).ok() && ProfileExists(entry)) {
      names.push_back(std::move(entry));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

Error MissingProfile(const std::string& profile) {
  return Fail("profile " + text::Quote(profile) + " does not exist: create it with quorvik-cli " +
              "profile create " + profile + " --base-url URL");
}

}  // namespace qv::config
