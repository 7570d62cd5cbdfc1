// How one run prints its envelope, chosen once from --format and --jq: a form of the envelope,
// or the results of a jq program run on its JSON form.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "output/envelope.h"
#include "output/jq_filter.h"
#include "status/status.h"

namespace qv::output {

class Printer {
 public:
  Printer() = default;  // the JSON form

  // The printer --format `format` (empty: JSON) and --jq `program` (empty: none) ask for. A
  // name that is no form's is refused, so that no form is ever taken for another without a
  // word; so is a program that does not compile, and one with any form but JSON, whose output
  // it could not filter. All of this before any request.
  static Result<Printer> Choose(std::string_view format, std::string_view program);

  Format format() const { return format_; }
  // Whether a jq program's results are printed instead of the envelope.
  bool Filters() const { return filter_ != nullptr; }
  Status Print(std::FILE* out, const Envelope& env) const;

 private:
  Format format_ = Format::JSON;
  std::shared_ptr<const jq::Program> filter_;  // shared by the workers of a concurrent run
};

}  // namespace qv::output
