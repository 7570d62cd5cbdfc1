// The --jq filter: a jq program compiled once, before any request, and run on the JSON form of
// the envelope a command prints. Each result becomes one line: a string as its raw text, any
// other value as compact JSON with the keys in the order of the envelope's JSON form. Integers
// that a double cannot hold (beyond +-2^53) keep their digits when the program passes them
// through unchanged; a number the program computes is a double, as in jq.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "output/envelope.h"
#include "status/status.h"

namespace qv::output::jq {

struct Line {
  std::string text;
  bool raw_string = false;  // a string result, printed as its text
};

class Program {
 public:
  // Compiles `text`. A program that does not compile fails with "invalid --jq expression: "
  // and libjq's message; so does a program that would load modules (import, include). The
  // program sees an empty environment ($ENV and env are {}), so no variable reaches the output.
  static Result<Program> Compile(std::string_view text);

  Program(Program&&) noexcept;
  Program& operator=(Program&&) noexcept;
  ~Program();

  // Runs the program on `env` and hands each result to `each` as soon as the program produces
  // it, so that a program with many (or endless) results needs no more memory than one of them.
  // An error from `each` stops the program and is returned; so is the program's own error
  // ("--jq failed: %s"), after the results it produced before it.
  Status Run(const Envelope& env, const std::function<Status(const Line&)>& each) const;

  struct State;

 private:
  explicit Program(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Runs the program on `env` and writes one line per result to `out` while it runs: on a
// terminal each line at once, elsewhere in pieces of some kilobytes, and what is left when the
// program ends or fails. On a terminal, control characters in string results are written as \u
// escapes, so that no text from the forge can steer the terminal. A failed write stops the
// program.
Status PrintFiltered(std::FILE* out, const Envelope& env, const Program& program);

}  // namespace qv::output::jq
