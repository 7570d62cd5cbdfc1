/*
 * Reads a Retry-After value by hand-written matching and turns it into a bounded wait. Small
 * readers take matched text off the front of a string_view; each date form is a chain of them that
 * must use up the whole text while filling a Civil. RetryAfterWait picks the number or the date
 * path by the first character, checks the date's fields and then measures it against the clock
 * reading its caller passes in.
 */
#include "transfer/retry_after.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/text.h"

namespace qv::transfer {

namespace {

// Longer waits than this are all alike to a caller that only honours short ones.
constexpr int64_t kLongestWait = int64_t{1} << 40;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `width` digits at `s` (advancing it), or fails.
bool digits(std::string_view& s, size_t width, int& out) {
  // Signs and spaces are refused, and on failure neither `s` nor `out` has changed.
  if (s.size() < width) return false;
  int v = 0;
  for (size_t i = 0; i < width; ++i) {
    if (!isDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  s.remove_prefix(width);
  return true;
}

bool literal(std::string_view& s, std::string_view word) {
  if (!s.starts_with(word)) return false;
  s.remove_prefix(word.size());
  return true;
}

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Stores the matched word's position, counted from zero. A null `index` means that only the match
// matters, as for weekday names, which are not compared with the date.
template <size_t N>
bool oneOf(std::string_view& s, const std::array<std::string_view, N>& words, int* index) {
  for (size_t i = 0; i < N; ++i) {
    if (literal(s, words[i])) {
      if (index) *index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

struct Civil {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "08:49:37"
bool timeOfDay(std::string_view& s, Civil& c) {
  return digits(s, 2, c.hour) && literal(s, ":") && digits(s, 2, c.minute) && literal(s, ":") &&
         digits(s, 2, c.second);
}

bool month(std::string_view& s, Civil& c) {
  int m = 0;
  if (!oneOf(s, kMonths, &m)) return false;
  c.month = m + 1;
  return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool fixdate(std::string_view s, Civil& c) {
  // `s` is a copy, so a failed attempt leaves the caller's text whole for the next form. `c` may
  // stay half filled, but a form that succeeds sets all six fields.
  return oneOf(s, kDays, nullptr) && literal(s, ", ") && digits(s, 2, c.day) && literal(s, " ") &&
         month(s, c) && literal(s, " ") && digits(s, 4, c.year) && literal(s, " ") &&
         timeOfDay(s, c) && literal(s, " GMT") && s.empty();
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year is taken as 1970 to 2069.
bool rfc850(std::string_view s, Civil& c) {
  if (!(oneOf(s, kLongDays, nullptr) && literal(s, ", ") && digits(s, 2, c.day) &&
        literal(s, "-") && month(s, c) && literal(s, "-") && digits(s, 2, c.year) &&
        literal(s, " ") && timeOfDay(s, c) && literal(s, " GMT") && s.empty())) {
    return false;
  }
  c.year += c.year < 70 ? 2000 : 1900;
  return true;
}

// "Sun Nov  6 08:49:37 1994"
bool asctime(std::string_view s, Civil& c) {
  if (!(oneOf(s, kDays, nullptr) && literal(s, " ") && month(s, c) && literal(s, " "))) {
    return false;
  }
  // The space after the month is already taken, so a second one is the padding of a one-digit day:
  // " 6" as against "16".
  if (literal(s, " ")) {
    if (!digits(s, 1, c.day)) return false;
  } else if (!digits(s, 2, c.day)) {
    return false;
  }
  return literal(s, " ") && timeOfDay(s, c) && literal(s, " ") && digits(s, 4, c.year) && s.empty();
}

// The month test must come before the table lookup it guards. Second 60 admits a leap second,
// which the sum in RetryAfterWait carries into the next minute.
bool valid(const Civil& c) {
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= kMonthDays[c.month - 1] &&
         c.hour <= 23 && c.minute <= 59 && c.second <= 60;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last, and grouped in eras of 400 years
  // (146097 days). For 6 November 1994: era 4, yoe 394, doy 250, doe 144155, so 584388 + 144155 -
  // 719468 = 9075.
  y -= m <= 2 ? 1 : 0;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<std::chrono::seconds> seconds(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char ch : s) {
    if (!isDigit(ch)) return std::nullopt;
    // Holding v at the cap keeps the product within int64_t for any number of digits, while the
    // loop still goes on to refuse a later non-digit.
    v = v < kLongestWait ? v * 10 + (ch - '0') : kLongestWait;
  }
  return std::chrono::seconds(v < kLongestWait ? v : kLongestWait);
}

}  // namespace

std::optional<std::chrono::seconds> RetryAfterWait(std::string_view value,
                                                   std::chrono::system_clock::time_point now) {
  std::string_view s = text::TrimSpace(value);
  // A leading digit settles the form, so "1.5" is refused here and not tried as a date.
  if (!s.empty() && isDigit(s.front())) return seconds(s);
  Civil c;
  if (!(fixdate(s, c) || rfc850(s, c) || asctime(s, c)) || !valid(c)) return std::nullopt;
  int64_t at =
      daysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  // In whole seconds: a date some centuries ahead is beyond what the clock's own unit holds. The
  // date is a whole second, so the wait rounded up is its distance from the current second.
  int64_t ahead = at - std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  return std::chrono::seconds(std::clamp<int64_t>(ahead, 0, kLongestWait));
}

}  // namespace qv::transfer
