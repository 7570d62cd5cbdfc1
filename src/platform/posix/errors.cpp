// errno values and their texts.
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

namespace qv::platform {

// Turns errno values into the program's message form, PathError building on ErrorText, and answers
// the portable questions about codes.
std::string ErrorText(ErrorCode err) {
  // Copied at once into a string, because a later strerror call may reuse its buffer.
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error PathError(const std::string& op, const std::string& path, ErrorCode err) {
  return Fail(op + " " + path + ": " + ErrorText(err));
}

bool IsNotFound(ErrorCode err) { return err == ENOENT; }
bool IsAlreadyExists(ErrorCode err) { return err == EEXIST; }
ErrorCode NotADirectoryError() { return ENOTDIR; }
ErrorCode AlreadyExistsError() { return EEXIST; }

}  // namespace qv::platform
