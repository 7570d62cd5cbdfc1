// A reader for comma-separated values: quoted fields with doubled quotes, CR LF line ends,
// leading blanks of a field skipped, empty lines skipped, and every record as wide as the first.
// One UTF-8 byte-order mark at the start (as spreadsheets save "CSV UTF-8") is not part of the
// text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "status/status.h"

namespace qv::shortcuts::csv {

using Record = std::vector<std::string>;

// Parses the whole text. A fault is described with the line it is on, e.g.
// "line 3: record has 2 fields, want 1". `lines`, when given, receives the line each record
// starts on.
Result<std::vector<Record>> Parse(std::string_view text, std::vector<int>* lines = nullptr);

}  // namespace qv::shortcuts::csv
