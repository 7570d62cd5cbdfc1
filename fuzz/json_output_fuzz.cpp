// Forge answers: any bytes through the JSON reader, then every printed form of the envelope.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output/envelope.h"
#include "output/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = qv::ParseJSON(text);
  if (!value) return 0;
  qv::Envelope env = qv::SuccessEnvelope(*value, std::nullopt);
  (void)qv::FormatJSON(env);
  (void)qv::FormatYAML(env);
  (void)qv::FormatTable(env);
  return 0;
}
