#include "mcp/server.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/protocol_streams.h"
#include "text/text.h"
#include "util/redact.h"
#include "util/version.h"

namespace qv::mcp {

namespace {

const char* const kInstructions =
    "Each tool runs one quorvik-cli command against the configured forge, with the credential "
    "of the command line. A result is the command's envelope (ok, data, error, meta), as the "
    "command prints it with --format json; a failing command gives isError with its error line.";

std::string negotiatedRevision(const Value& params) {
  const Value* asked = params.Find("protocolVersion");
  if (asked != nullptr && asked->IsString()) {
    for (const char* revision : kProtocolRevisions) {
      if (asked->AsString() == revision) return revision;
    }
  }
  return kProtocolRevisions[0];
}

Value initializeResult(const Value& params) {
  Value tools = Value::MakeRecord();
  tools.AddField("listChanged", Value::Bool(false));
  Value capabilities = Value::MakeRecord();
  capabilities.AddField("tools", std::move(tools));
  Value info = Value::MakeRecord();
  info.AddField("name", Value::String("quorvik-cli"));
  info.AddField("version", Value::String(util::Version));
  Value result = Value::MakeRecord();
  result.AddField("protocolVersion", Value::String(negotiatedRevision(params)));
  result.AddField("capabilities", std::move(capabilities));
  result.AddField("serverInfo", std::move(info));
  result.AddField("instructions", Value::String(kInstructions));
  return result;
}

}  // namespace

struct Server::Call {
  Value id;
  std::string key;
  const Tool* tool = nullptr;
  ToolArguments arguments;
  std::atomic<bool> cancelled{false};
};

Server::Server(Catalogue catalogue, ServerOptions options, Writer write)
    : catalogue_(std::move(catalogue)), options_(std::move(options)), write_(std::move(write)) {
  worker_ = std::thread([this] { work(); });
}

Server::~Server() { Finish(); }

void Server::send(const std::string& line) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  write_(line);
}

void Server::Handle(const LineFramer::Line& line) {
  if (line.too_long) {
    send(ErrorLine(
        std::nullopt, kInvalidRequest,
        "message refused: larger than " + std::to_string(kMaxMessageBytes >> 20) + " MiB"));
    return;
  }
  Message message = ParseMessage(line.text);
  switch (message.kind) {
    case Message::Kind::Invalid:
      send(ErrorLine(message.id, message.error_code, message.error_message));
      break;
    case Message::Kind::Request:
      handleRequest(message);
      break;
    case Message::Kind::Notification:
      handleNotification(message);
      break;
    case Message::Kind::Response:
      break;
  }
}

void Server::handleRequest(const Message& message) {
  const Value& id = *message.id;
  if (message.method == "initialize") {
    send(ResultLine(id, initializeResult(message.params)));
  } else if (message.method == "ping") {
    send(ResultLine(id, Value::MakeRecord()));
  } else if (message.method == "tools/list") {
    send(ResultLine(id, catalogue_.ListResult()));
  } else if (message.method == "tools/call") {
    acceptCall(message);
  } else {
    send(ErrorLine(id, kMethodNotFound, "method " + text::Quote(message.method) + " not found"));
  }
}

void Server::acceptCall(const Message& message) {
  const Value& id = *message.id;
  const Value* name = message.params.Find("name");
  if (name == nullptr || !name->IsString()) {
    send(ErrorLine(id, kInvalidParams, "tools/call needs the tool's name in params.name"));
    return;
  }
  Result<const Tool*> tool = catalogue_.Find(name->AsString());
  if (!tool) {
    send(ErrorLine(id, kInvalidParams, tool.error().message));
    return;
  }
  const Value* given = message.params.Find("arguments");
  Result<ToolArguments> arguments = ReadArguments(**tool, given ? *given : Value::Null());
  if (!arguments) {
    send(ErrorLine(id, kInvalidParams, arguments.error().message));
    return;
  }
  auto call = std::make_shared<Call>();
  call->id = id;
  call->key = IdKey(id);
  call->tool = *tool;
  call->arguments = std::move(*arguments);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_.count(call->key)) {
      pending_[call->key] = call;
      queue_.push_back(call);
      wake_.notify_one();
      return;
    }
  }
  send(ErrorLine(id, kInvalidRequest, "request id " + call->key + " is already in use"));
}

void Server::handleNotification(const Message& message) {
  if (message.method != "notifications/cancelled") return;
  const Value* id = message.params.Find("requestId");
  if (id == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pending_.find(IdKey(*id));
  if (it == pending_.end()) return;  // answered already, or never known
  // A queued call is dropped; a running one stops its requests and is not answered.
  it->second->cancelled = true;
  std::erase(queue_, it->second);
  pending_.erase(it);
}

void Server::work() {
  // One client for every call, lent to each in turn: one kept-alive connection to the forge.
  client::Client client;
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return !queue_.empty() || finishing_; });
      if (queue_.empty()) return;
      call = queue_.front();
      queue_.pop_front();
    }
    CallSettings settings{.owner = options_.owner,
                          .repo = options_.repo,
                          .debug = options_.debug,
                          .cancel = &call->cancelled};
    Value result = CallTool(*call->tool, call->arguments, settings, client);
    std::string line = ResultLine(call->id, std::move(result));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (call->cancelled) continue;
      pending_.erase(call->key);
    }
    send(line);
  }
}

void Server::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

Status Serve(const ServerOptions& options) {
  Result<Catalogue> catalogue = Catalogue::Build(options.limits);
  if (!catalogue) return catalogue.error();
  // Every answer hides the credentials, the first one too, whichever thread writes it.
  util::redact::LearnSecrets();
  Result<platform::ProtocolStreams> streams = platform::ProtocolStreams::Take();
  if (!streams) return streams.error();
  Status readError;
  {
    Server server(std::move(*catalogue), options, [&](std::string_view line) {
      // A client that has gone away cannot be told; its end of input follows.
      (void)streams->Write(line);
    });
    LineFramer framer;
    char buffer[65536];
    for (;;) {
      Result<size_t> n = streams->Read(buffer, sizeof buffer);
      if (!n) {
        readError = n.error();
        break;
      }
      if (*n == 0) break;
      framer.Feed(std::string_view(buffer, *n));
      while (auto line = framer.Next()) server.Handle(*line);
    }
    framer.Finish();
    while (auto line = framer.Next()) server.Handle(*line);
    server.Finish();
  }
  return readError;
}

}  // namespace qv::mcp
