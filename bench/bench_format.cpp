// Reads a forge answer from a file, turns it into an envelope as the API client does, and
// prints it in the named form. Used by bench/format.sh to time the output path.
#include <cstdio>
#include <string>

#include "output/envelope.h"
#include "output/value.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_format json|yaml|table FILE\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[2], "rb");
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 1;
  }
  // The whole answer in one buffer of its own size, as a body of known length arrives.
  std::string body;
  if (std::fseek(in, 0, SEEK_END) == 0) {
    long size = std::ftell(in);
    if (size > 0) body.reserve(static_cast<size_t>(size));
    std::rewind(in);
  }
  char chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) body.append(chunk, n);
  std::fclose(in);
  std::string error;
  std::optional<qv::Value> answer = qv::output::ParseJSON(body, &error);
  if (!answer) {
    std::fprintf(stderr, "not json: %s\n", error.c_str());
    return 1;
  }
  std::optional<qv::Meta> meta;
  if (const qv::Value* total = answer->Find("total_count")) {
    meta = qv::Meta{};
    meta->total_count = static_cast<int64_t>(total->AsNumber());
    if (const qv::Value* page = answer->Find("page"))
      meta->page = static_cast<int64_t>(page->AsNumber());
    if (const qv::Value* limit = answer->Find("limit"))
      meta->limit = static_cast<int64_t>(limit->AsNumber());
  }
  qv::Status st = qv::output::PrintTo(stdout, qv::output::SuccessEnvelope(std::move(*answer), meta),
                                      qv::output::ParseFormat(argv[1]).value_or(qv::Format::JSON));
  if (!st.ok()) {
    std::fprintf(stderr, "%s\n", st.error().message.c_str());
    return 1;
  }
  return 0;
}
