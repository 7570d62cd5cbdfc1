// Forge answers as they arrive, in pieces cut anywhere: read from the pieces, an answer must be
// the object ParseJSON makes of the whole text, or, when that is no object, come back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "output/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes say where the cuts go: every `step` bytes from `first` on.
  size_t first = data[0];
  size_t step = data[1] % 17 + 1;
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::vector<std::string> pieces;
  for (size_t at = 0, next = first; at < text.size(); next += step) {
    size_t end = std::min(text.size(), next);
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  std::optional<qv::Value> whole = qv::output::ParseJSON(text);
  std::optional<qv::Value> read = qv::output::TakeJSONObject(pieces);
  if (whole && whole->IsObject()) {
    if (!read || qv::output::ToCompactJSON(*read) != qv::output::ToCompactJSON(*whole))
      std::abort();
    return 0;
  }
  if (read) std::abort();
  std::string back;
  for (const std::string& piece : pieces) back += piece;
  if (back != text) std::abort();
  return 0;
}
