// CSV files given to the batch commands with --from, read record by record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shortcuts/issue/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::shortcuts::csv::Reader reader(std::string_view(reinterpret_cast<const char*>(data), size));
  qv::shortcuts::csv::Record record;
  int line = 0;
  for (;;) {
    qv::Result<bool> more = reader.Next(record, line);
    if (!more || !*more) break;
  }
  return 0;
}
