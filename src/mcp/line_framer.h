// Cuts the bytes of standard input into messages: one per line, each at most a given size.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/jsonrpc.h"
#include "output/value.h"

namespace qv::mcp {

// The largest message the server reads; a longer line is refused without being kept (only its id
// is looked for as it streams past).
inline constexpr size_t kMaxMessageBytes = 4u << 20;

class LineFramer {
 public:
  explicit LineFramer(size_t max_bytes = kMaxMessageBytes) : max_(max_bytes) {}

  struct Line {
    std::string text;         // without the line break (and a carriage return before it)
    bool too_long = false;    // the line passed the limit: `text` is empty, the rest was dropped
    std::optional<Value> id;  // of a line too long: its id, when one could be read (IdScanner)
  };

  // Takes more input; the lines it completes are returned by Next.
  void Feed(std::string_view bytes);
  // The end of input: a last line without a line break counts as a line.
  void Finish();
  // The next complete line, in input order; lines of only blanks are skipped.
  std::optional<Line> Next();

 private:
  void endLine();
  size_t max_;
  std::string partial_;
  bool dropping_ = false;  // inside a line that passed the limit
  IdScanner scanner_;      // of the line being dropped
  std::deque<Line> ready_;
};

}  // namespace qv::mcp
