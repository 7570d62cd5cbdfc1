// The sign-in endpoint's answer: the body decoded as a login result, and each line of it taken
// as a Set-Cookie header.
#include <cstddef>
#include <cstdint>
#include <string>

#include "auth/login.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)qv::auth::DecodeLoginResult(text);
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    (void)qv::auth::ParseSetCookie(text.substr(start, nl - start));
    start = nl + 1;
  }
  return 0;
}
