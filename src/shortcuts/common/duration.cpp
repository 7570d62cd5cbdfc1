#include "shortcuts/common/duration.h"

#include <cstdint>

namespace qv::shortcuts {

namespace {

// ".ddd" for the lowest `digits` decimal digits of `value`, trailing zeros dropped; "" when
// they are all zero.
std::string fraction(uint64_t value, int digits) {
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  size_t end = text.find_last_not_of('0');
  return end == std::string::npos ? "" : "." + text.substr(0, end + 1);
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t count = d.count();
  if (count == 0) return "0s";
  std::string sign = count < 0 ? "-" : "";
  // The magnitude as unsigned, so that the most negative value has one too.
  uint64_t ns = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);

  constexpr uint64_t kMicro = 1000, kMilli = 1000 * kMicro, kSecond = 1000 * kMilli;
  if (ns < kMicro) return sign + std::to_string(ns) + "ns";
  if (ns < kMilli) return sign + std::to_string(ns / kMicro) + fraction(ns, 3) + "µs";
  if (ns < kSecond) return sign + std::to_string(ns / kMilli) + fraction(ns, 6) + "ms";

  uint64_t seconds = ns / kSecond;
  uint64_t minutes = seconds / 60;
  uint64_t hours = minutes / 60;
  std::string text = sign;
  if (hours > 0) text += std::to_string(hours) + "h";
  if (minutes > 0) text += std::to_string(minutes % 60) + "m";
  text += std::to_string(seconds % 60) + fraction(ns, 9) + "s";
  return text;
}

}  // namespace qv::shortcuts
