// The three printed forms of an envelope, with their encoding errors.
#pragma once

#include <cstdio>
#include <string>

#include "output/envelope.h"
#include "status/status.h"

namespace qv::output::forms {

Result<std::string> RenderJSON(const Envelope& env);
// The JSON form in one line without blanks (and without a line break after it).
Result<std::string> RenderCompactJSON(const Envelope& env);
Result<std::string> RenderYAML(const Envelope& env);
// The table form; `colour` paints the words of states (style.h), which leaves the layout as it
// is.
Result<std::string> RenderTable(const Envelope& env, bool colour = false);
// The same forms written to `out` as they are made, byte for byte the texts above. An encoding
// error is found before anything is written, so that it writes nothing; a failed write reads
// "write output: <cause>".
Status WriteJSON(const Envelope& env, std::FILE* out);
Status WriteYAML(const Envelope& env, std::FILE* out);
Status WriteTable(const Envelope& env, std::FILE* out, bool colour = false);

// The records that stand for an envelope's error and paging information in both forms: JSON
// leaves out an absent code, an empty suggestion and zero paging numbers; YAML writes them all.
Value ErrorRecord(const ErrorInfo& error);
Value MetaRecord(const Meta& meta);

}  // namespace qv::output::forms
