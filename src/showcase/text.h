// Small text helpers.
#pragma once

#include <string>

namespace showcase {

// `text` without leading and trailing white space (ASCII and Unicode white space).
std::string TrimSpace(const std::string& text);

// `text` in double quotes with backslash escapes for quotes, backslashes and every byte outside
// printable ASCII, so that a logged header value always stays on its line and reads unambiguously.
std::string Quote(const std::string& text);

}  // namespace showcase
