#include "cli/cmdutil.h"

#include "output/envelope.h"
#include "text/text.h"

namespace qv::cmdutil {

std::string Owner;
std::string Repo;
std::string Format;
bool Debug = false;
std::string JQ;

Result<std::string> ResolveFormat() {
  if (Format.empty()) return std::string("json");
  if (IsFormatName(Format)) return Format;
  return Error{"invalid --format " + text::Quote(Format) + ": use json, table or yaml", {}};
}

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
