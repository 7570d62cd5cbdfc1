// The JSON writer behind the printed form, request bodies and table cells.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/stream_writer.h"
#include "output/value.h"

namespace qv::output::jsonw {

struct Options {
  bool pretty = true;                // two blanks per level; otherwise no blanks at all
  bool nonfinite_as_null = false;    // write NaN and infinity as null instead of failing
  size_t limit = std::string::npos;  // stop soon after the output has grown by this many bytes
  StreamWriter* stream = nullptr;    // hands the output on as it grows (StreamWriter::Pass)
};

// A member of an object whose values are borrowed, such as the envelope's.
struct Member {
  std::string_view key;
  const Value* value;
};

// Appends `v` to `out` as it stands on a line indented `level` levels. Returns false, leaving
// `out` partly written, when a number cannot be written (NaN, infinity); `error` then says which.
bool Write(std::string& out, const Value& v, int level, const Options& opts,
           std::string* error = nullptr);

// Appends an object with the given members in their order.
bool WriteMembers(std::string& out, const std::vector<Member>& members, int level,
                  const Options& opts, std::string* error = nullptr);

// Appends an embedded JSON text with its own tokens, re-indented for `level`.
void WriteRaw(std::string& out, std::string_view raw, int level, const Options& opts);

// Why `v` cannot be written as JSON: the first number in writing order that JSON cannot hold,
// as Write would report it ("unsupported number: NaN"); none when it can. Lets a form refuse
// before it writes anything.
std::optional<std::string> UnwritableNumber(const Value& v);

// True when a record field marked omit_empty is left out for this value.
bool IsEmptyForOmit(const Value& v);

}  // namespace qv::output::jsonw
