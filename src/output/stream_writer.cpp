#include "output/stream_writer.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/terminal.h"

namespace qv::output {

void StreamWriter::send(std::string& text, bool whole) {
  size_t n = text.size();
  if (!whole) {
    size_t line_end = text.rfind('\n');
    if (line_end != std::string::npos) {
      n = line_end + 1;
    } else {
      // One long line: up to the start of its last character.
      while (n > 0 && (static_cast<unsigned char>(text[n - 1]) & 0xC0) == 0x80) --n;
      if (n > 0 && static_cast<unsigned char>(text[n - 1]) >= 0xC0) --n;
    }
  }
  if (!failed_ && n > 0) {
    errno = 0;
    if (!platform::Write(out_, std::string_view(text).substr(0, n))) {
      failed_ = true;
      error_ = errno;
    }
  }
  text.erase(0, n);
}

Status StreamWriter::Finish(std::string& text) {
  send(text, /*whole=*/true);
  if (!failed_) {
    errno = 0;
    if (std::fflush(out_) != 0) {
      failed_ = true;
      error_ = errno;
    }
  }
  if (failed_) return WriteFailure(error_);
  return {};
}

Error WriteFailure(int err) {
  std::string text = err ? std::strerror(err) : "short write";
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return Fail("write output: " + text);
}

}  // namespace qv::output
