/*
 * Declares the global flags on the root command and turns their parsed texts into the RunSettings
 * of one run. AddGlobalFlags has to run before any command line is parsed; SettingsFromFlags then
 * reads the flags back through GlobalFlagText. The two sides meet only in the flag names, and an
 * undeclared name reads as empty text without an error, so a flag is renamed in both places.
 */
#include "shortcuts/common/run_settings.h"

#include "text/text.h"

namespace qv::shortcuts {

void AddGlobalFlags(cli::Command& root, std::function<std::vector<std::string>()> profile_names) {
  root.AddPersistentFlag(
      {.name = "owner", .usage = "Repository owner (auto-detected from git remote)"});
  root.AddPersistentFlag({.name = "repo",
                          .shorthand = "R",
                          .usage = "Repository name (auto-detected from git remote)"});
  // No default value is declared: without --format, Printer::Choose is handed an empty text.
  root.AddPersistentFlag(
      {.name = "format",
       .usage = "Output format: " + output::JoinedFormNames() + " (default: json)",
       .values = output::FormNames()});
  root.AddPersistentFlag({.name = "debug",
                          .usage = "Enable debug output",
                          .default_value = "false",
                          .kind = cli::Flag::Bool});
  root.AddPersistentFlag(
      {.name = "jq",
       .usage = "Filter the JSON output with a jq expression (see: quorvik-cli help formatting)"});
  // Read before the action runs (the root's before_action), not into RunSettings: a run has one
  // profile, whatever the record or the tool call.
  root.AddPersistentFlag({.name = "profile",
                          .usage = "Profile to work in, with its own configuration and "
                                   "credential (default: QUORVIK_PROFILE)",
                          .suggest = std::move(profile_names)});
}

std::string GlobalFlagText(const cli::Command& cmd, std::string_view name) {
  const cli::Command::FlagState* flag = cmd.GlobalFlag(name);
  return flag == nullptr ? std::string() : flag->value;
}

Result<RunSettings> SettingsFromFlags(const cli::Command& cmd) {
  Result<output::Printer> printer =
      output::Printer::Choose(GlobalFlagText(cmd, "format"), GlobalFlagText(cmd, "jq"));
  if (!printer) return printer.error();
  RunSettings settings;
  settings.owner = GlobalFlagText(cmd, "owner");
  settings.repo = GlobalFlagText(cmd, "repo");
  settings.printer = std::move(*printer);
  // A text that is no boolean counts as off.
  settings.debug = text::ParseBool(GlobalFlagText(cmd, "debug")).value_or(false);
  settings.out = cmd.Out();
  // Settings not named here keep their defaults: notes go to standard error, nothing is emitted or
  // cancelled, and files are not confined.
  settings.debug_out = cmd.Out();
  return settings;
}

}  // namespace qv::shortcuts
