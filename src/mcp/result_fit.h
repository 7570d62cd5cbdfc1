// Fitting a tool's result into the server's size limit: an envelope too large to send keeps the
// first items of its list that fit, and, where that is not enough (an answer that holds no list,
// or one item too large by itself), the first bytes of its longest texts; a note says what was
// left out and how to ask for the rest.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "output/value.h"

namespace qv::mcp {

inline constexpr size_t kDefaultMaxResultBytes = 256u << 10;
// The smallest limit: room for the note, the envelope's own members and a few items.
inline constexpr size_t kMinResultBytes = 4u << 10;

struct FitLimit {
  size_t max_bytes = kDefaultMaxResultBytes;
  // The size of the result sent for `envelope` with `note` (empty for none).
  std::function<size_t(const Value& envelope, std::string_view note)> size;
  // The tool takes `page` and `limit`, so that the note can say how to ask for the rest.
  bool pages = false;
};

struct Fitted {
  Value envelope;
  std::string note;  // empty when nothing was cut
};

// `envelope` is a record with the members of an envelope's JSON form (ok, data, error, meta),
// `data` made of generic values. When its result is larger than the limit, the list of `data`
// (the list the table form shows, or `data` itself when it is a list) keeps the most items that
// fit, at least one; then, while it is still too large, the longest text in `data` is cut to
// fit (never inside a UTF-8 sequence); when no text long enough is left, `data` is left out.
Fitted FitEnvelope(Value envelope, const FitLimit& limit);

}  // namespace qv::mcp
