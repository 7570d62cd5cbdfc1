// The three printed forms of an envelope, with their encoding errors.
#pragma once

#include <cstdio>
#include <string>

#include "output/envelope.h"
#include "status/status.h"

namespace qv::output::forms {

Result<std::string> RenderJSON(const Envelope& env);
Result<std::string> RenderYAML(const Envelope& env);
Result<std::string> RenderTable(const Envelope& env);
// The same forms written to `out` as they are made, byte for byte the texts above. An encoding
// error is found before anything is written, so that it writes nothing; a failed write reads
// "write output: <cause>".
Status WriteJSON(const Envelope& env, std::FILE* out);
Status WriteYAML(const Envelope& env, std::FILE* out);
Status WriteTable(const Envelope& env, std::FILE* out);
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
