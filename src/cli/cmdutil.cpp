#include "cli/cmdutil.h"

#include "output/envelope.h"
#include "util/text.h"

namespace qv::cmdutil {

std::string Owner;
std::string Repo;
std::string Format;
bool Debug = false;

Result<std::string> ResolveFormat() {
  if (Format.empty()) return std::string("json");
  if (IsFormatName(Format)) return Format;
  return Error{"invalid --format " + text::Quote(Format) + ": use json, table or yaml", {}};
}

}  // namespace qv::cmdutil
