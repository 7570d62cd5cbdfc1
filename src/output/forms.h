// The three printed forms of an envelope, with their encoding errors.
#pragma once

#include <string>

#include "output/envelope.h"
#include "status/status.h"

namespace qv::output::forms {

Result<std::string> RenderJSON(const Envelope& env);
Result<std::string> RenderYAML(const Envelope& env);
// The table form; `colour` paints the words of states (style.h), which leaves the layout as it
// is.
Result<std::string> RenderTable(const Envelope& env, bool colour = false);

// The records that stand for an envelope's error and paging information in both forms: JSON
// leaves out an absent code, an empty suggestion and zero paging numbers; YAML writes them all.
Value ErrorRecord(const ErrorInfo& error);
Value MetaRecord(const Meta& meta);

}  // namespace qv::output::forms
