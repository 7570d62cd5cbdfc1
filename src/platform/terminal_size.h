// The terminal behind an output stream: whether there is one, and how wide it is.
#pragma once

#include <cstdio>
#include <optional>

namespace qv::platform {

// nullopt when `stream` is not a terminal; otherwise the terminal's width in columns, or 0
// when the terminal does not tell.
std::optional<int> TerminalColumns(std::FILE* stream);

}  // namespace qv::platform
