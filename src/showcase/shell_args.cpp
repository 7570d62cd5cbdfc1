/*
 * Walks the text once, collecting bytes in current and pushing it at each unquoted space: --title
 * "a b" c gives the three arguments --title, a b and c.
 */
#include "showcase/shell_args.h"

namespace showcase {

std::vector<std::string> ParseShellArgs(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!current.empty()) args.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) args.push_back(current);
  return args;
}

}  // namespace showcase
