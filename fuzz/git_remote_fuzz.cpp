// The URL of the origin remote as git prints it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "context/repo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)qv::context::ParseRemoteURL(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
