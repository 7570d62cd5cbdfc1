// Reading an embedded JSON text with its key order kept, for the forms that rebuild its structure.
#pragma once

#include <optional>
#include <string_view>

#include "output/value.h"

namespace qv::output {

// Like ParseJSON, but objects become records whose fields follow the order of the text.
std::optional<Value> ParseJSONOrdered(std::string_view text);

}  // namespace qv::output
