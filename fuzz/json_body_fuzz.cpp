// The --body text of the api command: parsed, re-encoded compactly, and the encoding must read
// back as JSON again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "output/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = qv::output::ParseJSON(text);
  if (!value) return 0;
  std::string compact = qv::output::ToCompactJSON(*value);
  if (!qv::output::IsValidJSON(compact)) std::abort();
  return 0;
}
