// The Retry-After header of a rate-limited answer: seconds or an HTTP date, measured from a fixed
// moment and from the present.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transfer/retry_after.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  auto wait = qv::transfer::RetryAfterWait(value, std::chrono::system_clock::time_point{});
  if (wait && wait->count() < 0) __builtin_trap();  // a wait is never negative
  (void)qv::transfer::RetryAfterWait(value, std::chrono::system_clock::now());
  return 0;
}
