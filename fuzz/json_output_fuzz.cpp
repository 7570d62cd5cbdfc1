// Forge answers: any bytes through the JSON reader, then every printed form of the envelope,
// the table also as a terminal of some width shows it, with and without colour (which must stay
// valid UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "output/encoding.h"
#include "output/envelope.h"
#include "output/terminal_view.h"
#include "output/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = qv::output::ParseJSON(text);
  if (!value) return 0;
  qv::Envelope env = qv::output::SuccessEnvelope(*value, std::nullopt);
  (void)qv::output::FormatJSON(env);
  (void)qv::output::FormatYAML(env);
  (void)qv::output::FormatTable(env);
  auto shown = qv::output::view::Render(env, {10 + size % 150, size % 2 == 1});
  if (shown && !qv::output::encoding::IsValidUTF8(*shown)) std::abort();
  return 0;
}
