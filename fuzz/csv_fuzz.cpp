// CSV files given to the batch commands with --from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shortcuts/issue/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)qv::shortcuts::csv::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
