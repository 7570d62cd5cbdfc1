#include "win32/command_line.h"

namespace qv::win32 {

std::string QuoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      // Before the closing quote every backslash is doubled, so that none escapes it.
      out.append(backslashes * 2, '\\');
      break;
    }
    if (argument[i] == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += argument[i];
  }
  out += '"';
  return out;
}

std::string CommandLine(std::string_view program, const std::vector<std::string>& args) {
  // The program's own name is read up to the next quote, without escapes; a path holds none.
  std::string line = "\"" + std::string(program) + "\"";
  for (const std::string& a : args) line += " " + QuoteArgument(a);
  return line;
}

}  // namespace qv::win32
