// The three printed forms of an envelope, with their encoding errors.
#pragma once

#include <string>

#include "output/envelope.h"
#include "util/result.h"

namespace qv::output::forms {

Result<std::string> RenderJSON(const Envelope& env);
// The JSON form in one line without blanks (and without a line break after it).
Result<std::string> RenderCompactJSON(const Envelope& env);
Result<std::string> RenderYAML(const Envelope& env);
Result<std::string> RenderTable(const Envelope& env);
// The table form for a terminal `width` display columns wide: a list table leaves out the
// columns that hold objects or lists, puts the columns that name the item right after the
// priority keys, and is cut to fit (table_fit.h); a last line names the columns left out.
// Everything else is as in RenderTable.
Result<std::string> RenderFittedTable(const Envelope& env, size_t width);

// The records that stand for an envelope's error and paging information in both forms: JSON
// leaves out an absent code, an empty suggestion and zero paging numbers; YAML writes them all.
Value ErrorRecord(const ErrorInfo& error);
Value MetaRecord(const Meta& meta);

}  // namespace qv::output::forms
