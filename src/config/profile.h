// Profiles: one configuration and one credential per forge. The default profile is today's
// configuration directory; a named one lives in profiles/NAME beneath it. A run works in one
// profile, chosen once, right after its command line is parsed and before anything reads
// configuration or credentials, and read from then on by the configuration file and the
// credential store.
#pragma once

#include <string>
#include <vector>

#include "status/status.h"

namespace qv::config {

// The name that stands for the default profile (its keyring account, its line in a listing).
inline constexpr const char* kDefaultProfile = "default";
// The variable that chooses a profile when --profile does not.
inline constexpr const char* kProfileVariable = "QUORVIK_PROFILE";

// Refuses what cannot name a profile: an empty text, a character other than an ASCII letter,
// a digit, "-" and "_", or a name that Windows keeps for a device (con, nul, com1, ...), which
// could not be a directory there. The error names the value as `what` ("invalid WHAT "x": ...").
Status CheckProfileName(const std::string& name, const std::string& what = "profile name");

// Chooses the profile of this run: `flag` (the value of --profile) when not empty, else
// QUORVIK_PROFILE; "default" and nothing choose the default profile. A name that CheckProfileName
// refuses fails, naming where it came from. Called once, before any thread but the first runs.
Status SelectProfile(const std::string& flag);
// The chosen profile's name, "" for the default one.
const std::string& SelectedProfile();
// How a listing or a status line names a profile: its name, or "default".
std::string ProfileLabel(const std::string& profile);

// The configuration directory itself: QUORVIK_CONFIG_DIR when set and not empty, else
// ~/.config/quorvik-cli. The default profile's config.yaml, aliases.yaml and profiles/ are here.
std::string ConfigRoot();
// Where `profile` keeps its config.yaml: ConfigRoot() for the default one ("").
std::string ProfileDir(const std::string& profile);
// Whether `profile` exists: the default one always, a named one while its config.yaml does.
bool ProfileExists(const std::string& profile);
// The named profiles that exist, sorted by name.
std::vector<std::string> ListProfiles();

// The error of a command that works in a profile that does not exist.
Error MissingProfile(const std::string& profile);

}  // namespace qv::config
