#include "cli/cmdutil.h"

namespace qv::cmdutil {

std::string Owner;
std::string Repo;
std::string Format;
bool Debug = false;
std::string JQ;

std::string ResolveFormat() { return Format.empty() ? "json" : Format; }

Result<std::shared_ptr<const jq::Program>> CompileFilter(const std::string& format) {
  if (JQ.empty()) return std::shared_ptr<const jq::Program>();
  if (format == "yaml" || format == "table") {
    return Error{"--jq cannot be combined with --format " + format + ": it filters the JSON form",
                 {}};
  }
  Result<jq::Program> program = jq::Program::Compile(JQ);
  if (!program) return program.error();
  return std::shared_ptr<const jq::Program>(std::make_shared<jq::Program>(std::move(*program)));
}

}  // namespace qv::cmdutil
