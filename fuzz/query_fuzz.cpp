// The --query text of the api command, and the re-encoding of whatever it yields.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transfer/weburl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::transfer::Query query;
  (void)qv::transfer::ParseQuery(std::string_view(reinterpret_cast<const char*>(data), size),
                                 query);
  (void)qv::transfer::EncodeQuery(query);
  return 0;
}
