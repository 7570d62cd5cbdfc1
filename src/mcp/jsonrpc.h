// JSON-RPC 2.0 messages, one per line: reading one, and writing answers and errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "output/value.h"

namespace qv::mcp {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct Message {
  enum class Kind {
    Request,       // method and id: answered
    Notification,  // method, no id: never answered
    Response,      // an answer from the client (the server sends no requests): ignored
    Invalid,       // not a message: answered with `error_code`
  };
  Kind kind = Kind::Invalid;
  std::optional<Value> id;  // a string or a number, as sent; also for an invalid request
  std::string method;
  Value params;  // null when absent
  int error_code = 0;
  std::string error_message;
};

// Reads one line. Never fails: a line that is not one valid message comes back as Invalid, with
// kParseError for text that is not JSON and kInvalidRequest for JSON that is no request.
Message ParseMessage(std::string_view line);

// The answer to request `id`, one line with its line break.
std::string ResultLine(const Value& id, Value result);
// An error answer; without an id (a message whose id could not be read) it has no id member.
std::string ErrorLine(const std::optional<Value>& id, int code, std::string_view message);

// The id as a key: its compact JSON text, so that 7 and "7" stay apart.
std::string IdKey(const Value& id);

}  // namespace qv::mcp
