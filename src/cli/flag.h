// One flag of a command, as a record: what the parser, help, completion and the manual read, and
// what code that offers a command elsewhere (the checks before an action, a tool's schema) reads.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv::cli {

// Every member has a default initializer so that designated initializers may leave any out.
struct Flag {
  enum Kind { String, Bool, List };

  std::string name{};       // the long name, used as --name, and the key of the flag's value
  std::string shorthand{};  // one letter, used as -x; empty for none
  std::string usage{};
  bool required = false;  // the parser refuses to run the command when the flag is not given
  // The value must not be empty either: refused before the action runs (after owner and
  // repository are resolved).
  bool non_empty = false;
  // The default as text; a Bool flag's is read as a boolean: "1", "t", "T", "TRUE", "true" and
  // "True" are true, any other text (the empty one included) false.
  std::string default_value{};
  Kind kind = String;  // List: repeatable, or comma-separated
  // The closed set of values the flag takes, when its usage names one (offered by completion).
  std::vector<std::string> values{};
  // Values completion offers that are known only when asked (names of things that exist now).
  std::function<std::vector<std::string>()> suggest{};
  // The value names a local file or directory that the action reads or writes.
  bool local_path = false;
  // The value fills one part of a request path as it is (a number, an id, a login, a sha): one
  // that would not stay that one part is refused before any request.
  bool path_segment = false;
  // The value is read from where only a command line has it (a local file or standard input):
  // the flag is no argument of the command's tool.
  bool command_line_only = false;
};

// A Bool flag's default as the parser reads it.
bool BoolDefault(const Flag& flag);

}  // namespace qv::cli
