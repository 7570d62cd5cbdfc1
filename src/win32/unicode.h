// UTF-8 (the program's text everywhere) and UTF-16 (the Windows API's wide text).
#pragma once

#include <string>
#include <string_view>

namespace qv::win32 {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace qv::win32
