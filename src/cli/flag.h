// One flag of a command, as a record: what the parser, help, completion and the manual read, and
// what code that offers a command elsewhere (the checks before an action, a tool's schema) reads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status/status.h"

namespace qv::cli {

// Every member has a default initializer so that designated initializers may leave any out.
struct Flag {
  enum Kind { String, Bool, List };
  // The bounds of a whole number, both included.
  struct Range {
    long long min;
    long long max;
  };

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
  // The values the flag takes, when its usage names them: a closed set, which completion offers
  // and the checks before an action enforce (any other value is refused), unless values_open.
  std::vector<std::string> values{};
  // The flag also takes values outside `values` (a numeric status id beside the words): they
  // are offered, not enforced.
  bool values_open = false;
  // The value must be a whole number within the range: decimal digits (a "-" first when the
  // range reaches below 0), refused otherwise before the action runs. The text is sent as typed.
  std::optional<Range> integer{};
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
  // The name of a command_line_only flag of the same command that names a file ("-": standard
  // input) whose content is this flag's value instead (--body-file for --body): given, it
  // satisfies `required`; the two together are refused.
  std::string from_file{};
};

// A Bool flag's default as the parser reads it.
bool BoolDefault(const Flag& flag);

// The highest bound of a range that has none of its own (a page, a limit).
inline constexpr long long kNoMaximum = 9223372036854775807LL;

// What the flag's closed set and its range make of `value`: nothing for an empty value or one
// they accept, else the one-line refusal `invalid --state "opne": use open, closed or all` or
// `invalid --limit "x": use a whole number of at least 1`.
Status CheckValue(const Flag& flag, std::string_view value);

// The words of a range in a refusal: "a number from 1 to 16", "a whole number of at least 1".
std::string RangeText(const Flag::Range& range);

}  // namespace qv::cli
