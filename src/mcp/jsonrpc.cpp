#include "mcp/jsonrpc.h"

#include <utility>

namespace qv::mcp {

namespace {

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

  std::optional<Value> id;
  if (Value* given = object.Find("id")) {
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
  if (Value* params = object.Find("params")) m.params = std::move(*params);
  return m;
}

std::string ResultLine(const Value& id, Value result) {
  Value message = Value::MakeRecord();
  message.AddField("jsonrpc", Value::String("2.0"));
  message.AddField("id", id);
  message.AddField("result", std::move(result));
  return line(message);
}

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

}  // namespace qv::mcp
