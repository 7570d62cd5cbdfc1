// The process-wide log: one line per message on standard error, prefixed with the local date
// and time as "2006/01/02 15:04:05".
#pragma once

#include <string>

namespace showcase {

// Safe to call from several threads: lines never interleave.
void LogLine(const std::string& message);

}  // namespace showcase
