#include "cli/flag.h"

#include <algorithm>

#include "text/text.h"

namespace qv::cli {

namespace {

// "a", "a or b", "a, b or c".
std::string alternatives(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
    out += words[i];
  }
  return out;
}

bool withinRange(std::string_view value, const Flag::Range& range) {
  // Digits only (a sign the range needs aside): the text goes to the forge as typed.
  if (value.starts_with('+')) return false;
  std::optional<long long> number = text::ParseInt64(value);
  return number && *number >= range.min && *number <= range.max;
}

}  // namespace

// Any text but the words of true counts as false without complaint.
bool BoolDefault(const Flag& flag) { return text::ParseBool(flag.default_value).value_or(false); }

std::string RangeText(const Flag::Range& range) {
  if (range.max == kNoMaximum) return "a whole number of at least " + std::to_string(range.min);
  // The words --jobs has always used.
  return "a number from " + std::to_string(range.min) + " to " + std::to_string(range.max);
}

Status CheckValue(const Flag& flag, std::string_view value) {
  if (value.empty()) return {};
  std::string refused = "invalid --" + flag.name + " " + text::Quote(value) + ": use ";
  if (flag.integer && !withinRange(value, *flag.integer)) {
    return Fail(refused + RangeText(*flag.integer));
  }
  if (!flag.values.empty() && !flag.values_open &&
      std::find(flag.values.begin(), flag.values.end(), value) == flag.values.end()) {
    return Fail(refused + alternatives(flag.values));
  }
  return {};
}

}  // namespace qv::cli
