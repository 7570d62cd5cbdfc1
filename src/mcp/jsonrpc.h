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
// The same for a result already written as compact JSON.
std::string RawResultLine(const Value& id, std::string_view result_json);
// An error answer; without an id (a message whose id could not be read) it has no id member.
std::string ErrorLine(const std::optional<Value>& id, int code, std::string_view message);

// The id as a key: its compact JSON text, so that 7 and "7" stay apart.
std::string IdKey(const Value& id);

// Finds the id of a message while its bytes stream past, for a line too long to be kept: only
// the member being read is kept (at most kMaxIdBytes of it), whatever the line's length. The id
// is the last "id" member of the top-level object, a string or a number, as ParseMessage would
// read it.
class IdScanner {
 public:
  static constexpr size_t kMaxIdBytes = 256;

  void Feed(std::string_view bytes);
  // The id seen so far, if any.
  const std::optional<Value>& Id() const { return id_; }

 private:
  enum class Expect { Key, Colon, Value, Next };
  void endToken();

  bool failed_ = false;  // not an object, or it ended
  int depth_ = 0;        // nesting: 1 inside the top-level object
  Expect expect_ = Expect::Key;
  bool in_string_ = false;
  bool escaped_ = false;
  bool in_scalar_ = false;  // a number or a literal at depth 1
  bool in_key_ = false;     // the current string is a member name at depth 1
  bool capturing_ = false;  // the current token is kept: a name, or the value of "id"
  bool value_of_id_ = false;
  std::string token_;
  std::optional<Value> id_;
};

}  // namespace qv::mcp
