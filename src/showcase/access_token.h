// The secret of one start of the dashboard: only who can read the address printed at start-up
// (the person who started it) can run commands, not any other local process or user.
#pragma once

#include <string>
#include <string_view>

namespace showcase {

// The request header that carries the token; the page reads the token from the fragment of its
// address (#token=...), which browsers never send to a server or put in a Referer.
inline constexpr const char kTokenHeader[] = "X-Showcase-Token";

// 32 bytes from the system's secure random source as 64 lower-case hex digits; "" when that
// source fails.
std::string NewAccessToken();

// Whether `given` equals `expected`, in a time that depends on their lengths only (the token's
// length is no secret), never on where they first differ.
bool TokenMatches(std::string_view given, std::string_view expected);

}  // namespace showcase
