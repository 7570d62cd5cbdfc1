// Forge answers: any bytes through the JSON reader, then every printed form of the envelope,
// the table also as fitted to a terminal of some width (which must stay valid UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "output/encoding.h"
#include "output/envelope.h"
#include "output/forms.h"
#include "output/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = qv::output::ParseJSON(text);
  if (!value) return 0;
  qv::Envelope env = qv::output::SuccessEnvelope(*value, std::nullopt);
  (void)qv::output::FormatJSON(env);
  (void)qv::output::FormatYAML(env);
  (void)qv::output::FormatTable(env);
  auto fitted = qv::output::forms::RenderFittedTable(env, 10 + size % 150);
  if (fitted && !qv::output::encoding::IsValidUTF8(*fitted)) std::abort();
  return 0;
}
