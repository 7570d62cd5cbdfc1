#include "output/printer.h"

#include <string>
#include <utility>

#include "text/text.h"

namespace qv::output {

Result<Printer> Printer::Choose(std::string_view format, std::string_view program) {
  Printer printer;
  if (!format.empty()) {
    std::optional<Format> named = ParseFormat(format);
    if (!named) {
      return Fail("invalid --format " + text::Quote(format) + ": use " + JoinedFormNames(" or "));
    }
    printer.format_ = *named;
  }
  if (program.empty()) return printer;
  if (printer.format_ != Format::JSON) {
    return Fail("--jq cannot be combined with --format " +
                std::string(FormatName(printer.format_)) + ": it filters the JSON form");
  }
  Result<jq::Program> compiled = jq::Program::Compile(program);
  if (!compiled) return compiled.error();
  printer.filter_ = std::make_shared<const jq::Program>(std::move(*compiled));
  return printer;
}

Status Printer::Print(std::FILE* out, const Envelope& env) const {
  if (filter_) return jq::PrintFiltered(out, env, *filter_);
  return PrintTo(out, env, format_);
}

}  // namespace qv::output
