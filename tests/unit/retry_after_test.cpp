// The wait a rate-limited answer asks for: seconds or an HTTP date in any of its three forms,
// measured from a fixed "now".
#include "transfer/retry_after.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace qv::transfer {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// 1994-11-06 08:49:30.5 UTC: 6.5 s before the date of the examples.
const system_clock::time_point kNow{milliseconds(784111770'500)};

TEST(RetryAfter, SecondsAndDates) {
  const struct {
    std::string value;
    std::optional<long long> want;  // seconds; nullopt: not a Retry-After value
  } cases[] = {
      {"0", 0},
      {"5", 5},
      {" 60 ", 60},
      {"61", 61},
      {"007", 7},
      {"", std::nullopt},
      {"soon", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"5s", std::nullopt},
      {"5 5", std::nullopt},
      // The three date forms name the same second; the wait is rounded up.
      {"Sun, 06 Nov 1994 08:49:37 GMT", 7},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 7},
      {"Sun Nov  6 08:49:37 1994", 7},
      {"Sun Nov 16 08:49:37 1994", 10 * 86400 + 7},
      // A date already past asks for no wait at all.
      {"Sun, 06 Nov 1994 08:49:30 GMT", 0},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Mon, 07 Nov 1994 08:49:37 GMT", 86400 + 7},
      // A leap second is a second of the date (the one before 08:50:00).
      {"Sun, 06 Nov 1994 08:49:60 GMT", 30},
      {"Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
      // Two-digit years of the obsolete form are 1970 to 2069.
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      // Not dates: another zone, a one-digit day, impossible fields, trailing text.
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 199O 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::optional<seconds> got = RetryAfterWait(c.value, kNow);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->count(), *c.want);
    }
  }
}

TEST(RetryAfter, FarValuesStayLarge) {
  // A number too long for any integer is still a wait far beyond any a client honours.
  auto huge = RetryAfterWait("99999999999999999999999999", kNow);
  ASSERT_TRUE(huge.has_value());
  EXPECT_GT(huge->count(), 1'000'000'000);
  // Dates past 2038 and leap days are counted exactly.
  const system_clock::time_point lateNow{seconds(4102444800 - 60)};
  EXPECT_EQ(RetryAfterWait("Fri, 01 Jan 2100 00:00:00 GMT", lateNow), seconds(60));
  const system_clock::time_point leapNow{seconds(951825600 - 1)};
  EXPECT_EQ(RetryAfterWait("Tue, 29 Feb 2000 12:00:00 GMT", leapNow), seconds(1));
  // Years beyond what the clock's nanoseconds hold.
  auto farAhead = RetryAfterWait("Fri, 31 Dec 9999 23:59:59 GMT", kNow);
  ASSERT_TRUE(farAhead.has_value());
  EXPECT_GT(farAhead->count(), 200'000'000'000);
}

}  // namespace
}  // namespace qv::transfer
