// Rewrites of a JSON text for the cases where the grammar accepts more than the nlohmann-json
// lexer does. The reader tries a text as it is and falls back to these only when that fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::output::jsonmend {

// Inside strings, rewrites each invalid UTF-8 byte as U+FFFD and each unpaired surrogate escape
// as \ufffd, the way a lenient decoder reads them. Returns false when nothing needed rewriting.
bool MendStrings(std::string_view text, std::string& out);

// A number that NeutralizeHugeNumbers rewrote: its place among all numbers of the text (0 for
// the first) and its own text.
struct HugeNumber {
  size_t ordinal = 0;
  std::string text;
};

// Rewrites as 0 each number outside strings that is well formed but beyond the double range
// (1e999, or an integer of more than 309 digits), listing them in `huge` when given. Returns
// false when nothing needed rewriting.
bool NeutralizeHugeNumbers(std::string_view text, std::string& out,
                           std::vector<HugeNumber>* huge = nullptr);

}  // namespace qv::output::jsonmend
