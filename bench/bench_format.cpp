// Reads a forge answer from a file as the API client receives one (in the pieces of an answer's
// body), turns it into an envelope with the client's own function and prints it in the named
// form on standard output. Used by bench/run and bench/format.sh to time the output path.
#include <cstdio>
#include <string>

#include "client/client.h"
#include "output/envelope.h"
#include "transfer/http.h"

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
  qv::transfer::http::Response answer;
  answer.status = 200;
  // A body of known length, arriving in the pieces libcurl hands over.
  if (std::fseek(in, 0, SEEK_END) == 0) {
    long size = std::ftell(in);
    if (size > 0) answer.body.Reserve(static_cast<uint64_t>(size));
    std::rewind(in);
  }
  char chunk[1 << 14];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
    answer.body.Append(std::string_view(chunk, n));
  }
  std::fclose(in);
  qv::Result<qv::Envelope> env = qv::client::EnvelopeOf(answer);
  if (!env) {
    std::fprintf(stderr, "%s\n", env.error().message.c_str());
    return 1;
  }
  qv::Status st = qv::output::PrintTo(stdout, *env,
                                      qv::output::ParseFormat(argv[1]).value_or(qv::Format::JSON));
  if (!st.ok()) {
    std::fprintf(stderr, "%s\n", st.error().message.c_str());
    return 1;
  }
  return 0;
}
