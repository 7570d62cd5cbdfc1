// The args text of a dashboard run request: no argument may come out empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "showcase/shell_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const std::string& arg :
       showcase::ParseShellArgs(std::string(reinterpret_cast<const char*>(data), size))) {
    if (arg.empty()) std::abort();
  }
  return 0;
}
