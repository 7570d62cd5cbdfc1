// The wait a rate-limited answer asks for in its Retry-After header: a number of seconds, or an
// HTTP date (the preferred form "Sun, 06 Nov 1994 08:49:37 GMT", and the two obsolete forms
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994").
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace qv::transfer {

// The wait in whole seconds: the number itself (very large numbers held at a very large wait),
// or the time from `now` to the date rounded up, and zero for a date already past. Nothing when
// `value` (white space around it aside) is neither form.
std::optional<std::chrono::seconds> RetryAfterWait(std::string_view value,
                                                   std::chrono::system_clock::time_point now);

}  // namespace qv::transfer
