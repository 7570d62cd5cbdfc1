// Splits the argument text of a run request into separate arguments.
#pragma once

#include <string>
#include <vector>

namespace showcase {

// Splits at spaces outside double quotes. A double quote toggles quoting and is dropped; there is
// no escape character, so backslashes, single quotes, tabs and newlines are ordinary bytes.
// Empty arguments are never produced: `""` and runs of spaces yield nothing, and an unclosed
// quote runs to the end of the text.
std::vector<std::string> ParseShellArgs(const std::string& text);

}  // namespace showcase
