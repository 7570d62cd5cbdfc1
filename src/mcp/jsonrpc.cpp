/*
 * Turns one line of text into a classified Message, writes results and errors as single lines, and
 * picks the id out of a line too long to keep. ParseMessage reads a whole line at once, while
 * IdScanner takes it in pieces split at any byte and hands only short tokens to the same JSON
 * parser. The scanner's state lives in its members between calls, so one scanner serves one
 * message. Both take the id by the same rule: a string or a number.
 */
#include "mcp/jsonrpc.h"

#include <utility>

namespace qv::mcp {

namespace {

// The id is left out where it is not yet known or is itself bad. Later failures pass it on, so
// that the error can be matched to its request.
Message invalid(int code, std::string message, std::optional<Value> id = std::nullopt) {
  Message m;
  m.kind = Message::Kind::Invalid;
  m.error_code = code;
  m.error_message = std::move(message);
  m.id = std::move(id);
  return m;
}

std::string line(const Value& message) { return output::ToCompactJSON(message) + "\n"; }

}  // namespace

Message ParseMessage(std::string_view text) {
  std::string why;
  std::optional<Value> parsed = output::ParseJSON(text, &why);
  if (!parsed) return invalid(kParseError, "parse error: " + why);
  if (parsed->IsList())
    return invalid(kInvalidRequest, "invalid request: batches are not supported");
  if (!parsed->IsObject()) return invalid(kInvalidRequest, "invalid request: not an object");
  Value& object = *parsed;

  // Read before the other members, so that the errors further down can carry it.
  std::optional<Value> id;
  if (Value* given = object.Find("id")) {
    // An explicit null is refused here too; it does not make the message a notification.
    if (!given->IsString() && !given->IsNumber()) {
      return invalid(kInvalidRequest, "invalid request: id must be a string or a number");
    }
    id = std::move(*given);
  }
  const Value* version = object.Find("jsonrpc");
  if (version == nullptr || !version->IsString() || version->AsString() != "2.0") {
    return invalid(kInvalidRequest, "invalid request: jsonrpc must be \"2.0\"", std::move(id));
  }
  const Value* method = object.Find("method");
  if (method == nullptr) {
    // {"id":3,"result":{}} is a response. {"id":3} alone is invalid but keeps its id, and a result
    // without an id is invalid as well.
    if (id && (object.Find("result") != nullptr || object.Find("error") != nullptr)) {
      Message m;
      m.kind = Message::Kind::Response;
      m.id = std::move(id);
      return m;
    }
    return invalid(kInvalidRequest, "invalid request: no method", std::move(id));
  }
  if (!method->IsString()) {
    return invalid(kInvalidRequest, "invalid request: method must be a string", std::move(id));
  }
  Message m;
  m.kind = id ? Message::Kind::Request : Message::Kind::Notification;
  m.id = std::move(id);
  m.method = method->AsString();
  // The type is not checked here: a list or a number reaches the reader of params as it came.
  if (Value* params = object.Find("params")) m.params = std::move(*params);
  return m;
}

std::string ResultLine(const Value& id, Value result) {
  return RawResultLine(id, output::ToCompactJSON(result));
}

// Joined as text, without parsing: `result_json` must be one complete JSON value without a raw
// line break, or the output is no longer one message per line. Id 7 with {} gives
// {"jsonrpc":"2.0","id":7,"result":{}}.
std::string RawResultLine(const Value& id, std::string_view result_json) {
  std::string line = "{\"jsonrpc\":\"2.0\",\"id\":" + IdKey(id) + ",\"result\":";
  line.append(result_json);
  line += "}\n";
  return line;
}

// The text goes in as a Value, so the JSON writer escapes any quotes in it.
std::string ErrorLine(const std::optional<Value>& id, int code, std::string_view text) {
  Value error = Value::MakeRecord();
  error.AddField("code", Value::Integer(code));
  error.AddField("message", Value::String(std::string(text)));
  Value message = Value::MakeRecord();
  message.AddField("jsonrpc", Value::String("2.0"));
  // The protocol's schema leaves the id out when it could not be read (JSON-RPC would write
  // null, which MCP clients refuse).
  if (id) message.AddField("id", *id);
  message.AddField("error", std::move(error));
  return line(message);
}

std::string IdKey(const Value& id) { return output::ToCompactJSON(id); }

namespace {

// Wider than JSON's own grammar: -1.5e+3 and null are each one token, and so is 1x2, which is left
// for the parser in endToken to refuse.
bool scalarByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '+' || c == '-';
}

}  // namespace

void IdScanner::Feed(std::string_view bytes) {
  auto keep = [&](char c) {
    // Stops at kMaxIdBytes + 1, 257 bytes; the one byte too many tells endToken that the token was
    // too long.
    if (capturing_ && token_.size() <= kMaxIdBytes) token_ += c;
  };
  // A token starts at depth 1: a member name is kept, and so is the value of "id".
  auto start = [&](char c) {
    capturing_ = false;
    in_key_ = false;
    if (depth_ != 1) return;
    if (expect_ == Expect::Key && c == '"') {
      in_key_ = capturing_ = true;
    } else if (expect_ == Expect::Value) {
      capturing_ = value_of_id_;
      expect_ = Expect::Next;
    }
    token_.assign(capturing_ ? 1 : 0, c);
  };
  for (char c : bytes) {
    if (failed_) return;
    if (in_string_) {
      keep(c);
      // An escape covers just the next byte, so the inner quote of "a\"b" does not end the string.
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
        endToken();
      }
      continue;
    }
    if (in_scalar_) {
      if (scalarByte(c)) {
        keep(c);
        continue;
      }
      // There is no `continue` after this: the byte that ends the scalar is also handled below. In
      // {"id":7,"method" the comma ends 7 and then makes a name expected.
      in_scalar_ = false;
      endToken();
    }
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        break;
      case '{':
      case '[':
        if (depth_ == 0) {
          failed_ = c == '[';
        } else if (depth_ == 1) {
          // An object or a list is no id.
          if (expect_ == Expect::Value && value_of_id_) id_.reset();
          expect_ = Expect::Next;
        }
        ++depth_;
        break;
      case '}':
      case ']':
        // The kind of bracket is not compared. An id already found stays, but nothing after this
        // byte is read.
        if (--depth_ <= 0) failed_ = true;  // the message ended (or was never an object)
        break;
      case '"':
        in_string_ = true;
        start(c);
        break;
      case ':':
        if (depth_ == 1 && expect_ == Expect::Colon) expect_ = Expect::Value;
        break;
      case ',':
        if (depth_ == 1) expect_ = Expect::Key;
        break;
      default:
        if (depth_ == 0) {
          failed_ = true;
        } else {
          in_scalar_ = true;
          start(c);
        }
        break;
    }
  }
}

void IdScanner::endToken() {
  if (!capturing_) return;
  capturing_ = false;
  std::optional<Value> token;
  // A token over the limit is not parsed and stays empty: as a name it is not "id", as a value it
  // is no id.
  if (token_.size() <= kMaxIdBytes) token = output::ParseJSON(token_);
  if (in_key_) {
    in_key_ = false;
    expect_ = Expect::Colon;
    value_of_id_ = token && token->IsString() && token->AsString() == "id";
    return;
  }
  // A later "id" member replaces an earlier one, as in ParseMessage.
  if (token && (token->IsString() || token->IsNumber())) {
    id_ = std::move(token);
  } else {
    // After "id":5, a later "id":null leaves no id.
    id_.reset();
  }
}

}  // namespace qv::mcp
