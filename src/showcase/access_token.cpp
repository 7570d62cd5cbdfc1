/*
 * Makes the dashboard's start-up token from random bytes and checks a presented token against it.
 */
#include "showcase/access_token.h"

#include <array>

#include "showcase/platform/system.h"

namespace showcase {

std::string NewAccessToken() {
  std::array<unsigned char, 32> bytes{};
  if (!platform::SecureRandomBytes(bytes.data(), bytes.size())) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first, so the byte 0xA7 becomes "a7".
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

bool TokenMatches(std::string_view given, std::string_view expected) {
  // An empty expected token matches nothing; otherwise a failed NewAccessToken, which returns "",
  // would let an empty token in.
  if (given.size() != expected.size() || expected.empty()) return false;
  // Every byte is compared; the differences are gathered without an early way out.
  volatile unsigned char difference = 0;
  for (size_t i = 0; i < expected.size(); i++) {
    difference = difference | static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace showcase
