// Writes JSON the way the dashboard's answers need it: keys in ascending byte order, numbers as
// the shortest text that reads back to the same double, and <, > and & escaped inside strings so
// that an answer can never be taken for markup.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace showcase {

// Appends `text` as a JSON string literal. Bytes that are not valid UTF-8 become \ufffd.
void AppendJSONString(std::string& out, const std::string& text);

// Appends `value` in compact form. Every number is written as a double.
void AppendJSONValue(std::string& out, const nlohmann::json& value);

// Parses `text` when the whole of it (white space aside) is one JSON value whose numbers are all
// finite; nullopt otherwise.
std::optional<nlohmann::json> ParseWholeJSON(const std::string& text);

}  // namespace showcase
