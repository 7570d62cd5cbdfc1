// What File does the same way on every system; the rest is in posix/ and windows/.
#include "platform/files.h"

#include <utility>

namespace qv::platform {

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

File::~File() { Close(); }

}  // namespace qv::platform
