#include "cli/cmdutil.h"

#include <optional>

#include "output/envelope.h"
#include "text/text.h"

namespace qv::cli::cmdutil {

namespace {

const cli::Command::FlagState* rootFlag(const cli::Command& cmd, std::string_view name) {
  const cli::Command* root = &cmd;
  while (root->Parent() != nullptr) root = root->Parent();
  for (const auto& flag : root->PersistentFlags()) {
    if (flag->spec.name == name) return flag.get();
  }
  return nullptr;
}

std::string rootValue(const cli::Command& cmd, std::string_view name) {
  const cli::Command::FlagState* flag = rootFlag(cmd, name);
  return flag == nullptr ? std::string() : flag->value;
}

}  // namespace

GlobalFlags GlobalsOf(const cli::Command& cmd) {
  GlobalFlags globals;
  globals.owner = rootValue(cmd, "owner");
  globals.repo = rootValue(cmd, "repo");
  globals.format = rootValue(cmd, "format");
  globals.debug = text::ParseBool(rootValue(cmd, "debug")).value_or(false);
  globals.jq = rootValue(cmd, "jq");
  return globals;
}

Result<Format> ResolveFormat(const GlobalFlags& globals) {
  const std::string& format = globals.format;
  if (format.empty()) return Format::JSON;
  if (std::optional<Format> named = output::ParseFormat(format)) return *named;
  return Error{"invalid --format " + text::Quote(format) + ": use json, table or yaml", {}};
}

Result<std::shared_ptr<const output::jq::Program>> CompileFilter(const GlobalFlags& globals,
                                                                 Format format) {
  const std::string& JQ = globals.jq;
  if (JQ.empty()) return std::shared_ptr<const output::jq::Program>();
  if (format != Format::JSON) {
    return Error{"--jq cannot be combined with --format " +
                     std::string(output::FormatName(format)) + ": it filters the JSON form",
                 {}};
  }
  Result<output::jq::Program> program = output::jq::Program::Compile(JQ);
  if (!program) return program.error();
  return std::shared_ptr<const output::jq::Program>(
      std::make_shared<output::jq::Program>(std::move(*program)));
}

}  // namespace qv::cli::cmdutil
