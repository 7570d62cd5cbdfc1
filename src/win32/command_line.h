// Windows command lines. A Windows program receives one text and splits it into arguments
// itself; the C runtime's rules (which CommandLineToArgvW follows too) are:
//  - arguments are separated by blanks and tabs outside double quotes;
//  - a double quote starts or ends a quoted part and is not kept;
//  - 2n backslashes before a double quote become n backslashes, 2n + 1 become n and a literal
//    quote; backslashes anywhere else are kept as they are.
// Quoting with these rules lets every argument arrive unchanged: blanks, quotes, backslashes
// before quotes, empty arguments and a leading "-" included. Plain text, no Windows calls, so
// that it is tested on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::win32 {

// One argument as it must appear in a command line.
std::string QuoteArgument(std::string_view argument);

// The command line for `program` (written as the first word, in quotes) and `args`.
std::string CommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace qv::win32
