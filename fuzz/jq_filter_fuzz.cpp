// Forge answers through the --jq filter with the program ".": what comes out must be the
// envelope's JSON form itself (the same content, the same key order, integers with all their
// digits).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "output/envelope.h"
#include "output/jq_filter.h"
#include "output/json_reader.h"
#include "output/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qv::Result<qv::output::jq::Program> identity = qv::output::jq::Program::Compile(".");
  if (!identity) std::abort();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = qv::output::ParseJSON(text);
  if (!value) return 0;
  qv::Envelope env = qv::output::SuccessEnvelope(*value, std::nullopt);
  std::vector<qv::output::jq::Line> lines;
  qv::Status ran = identity->Run(env, [&lines](const qv::output::jq::Line& line) -> qv::Status {
    lines.push_back(line);
    return {};
  });
  if (!ran.ok() || lines.size() != 1 || lines[0].raw_string) std::abort();
  // Both texts read back in their own key order must be the same document.
  auto filtered = qv::output::ParseJSONOrdered(lines[0].text);
  auto printed = qv::output::ParseJSONOrdered(qv::output::FormatJSON(env));
  if (!filtered || !printed) std::abort();
  if (qv::output::ToCompactJSON(*filtered) != qv::output::ToCompactJSON(*printed)) std::abort();
  return 0;
}
