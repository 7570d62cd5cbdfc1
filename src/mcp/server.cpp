/*
 * Reads JSON-RPC messages on one thread and answers them there, except for accepted tools/call
 * requests, which worker threads run and answer. Serve feeds the bytes it reads to a framer and
 * hands each line to Handle, which sorts messages by kind. An accepted call is entered in both
 * pending_ and queue_; a worker takes it from the queue and removes it from pending_ just before
 * answering. mutex_ guards that bookkeeping and write_mutex_ the output, and neither is held while
 * a command runs. At the end of input the workers drain the queue and are joined.
 */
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
    "of the command line. A result is the command's envelope (ok, data, error, meta) in JSON; "
    "a command that fails gives isError with its error line, or with its envelope when ok is "
    "false.";

// Only an exact match counts: "2025-06-18" is given back as asked, while a missing, non-text or
// unlisted revision gets the first of the list, "2025-11-25".
std::string negotiatedRevision(const Value& params) {
  const Value* asked = params.Find("protocolVersion");
  if (asked != nullptr && asked->IsString()) {
    for (const char* revision : kProtocolRevisions) {
      if (asked->AsString() == revision) return revision;
    }
  }
  return kProtocolRevisions[0];
}

Value initializeResult(const std::string& revision) {
  Value tools = Value::MakeRecord();
  tools.AddField("listChanged", Value::Bool(false));
  Value capabilities = Value::MakeRecord();
  capabilities.AddField("tools", std::move(tools));
  Value info = Value::MakeRecord();
  info.AddField("name", Value::String("quorvik-cli"));
  info.AddField("version", Value::String(util::Version));
  Value result = Value::MakeRecord();
  result.AddField("protocolVersion", Value::String(revision));
  result.AddField("capabilities", std::move(capabilities));
  result.AddField("serverInfo", std::move(info));
  result.AddField("instructions", Value::String(kInstructions));
  return result;
}

}  // namespace

// Revision names are dates, so that their text order is their order in time.
bool HasStructuredResults(std::string_view revision) { return revision >= "2025-06-18"; }
bool ArgumentErrorsAreResults(std::string_view revision) { return revision >= "2025-11-25"; }

// Shared by the queue, pending_ and the worker that runs it. Once queued, only cancelled changes;
// it is atomic because the running command reads it without mutex_.
struct Server::Call {
  Value id;
  std::string key;
  // Points into catalogue_, which is const and outlives the workers, since the destructor joins
  // them first.
  const Tool* tool = nullptr;
  ToolArguments arguments;
  bool structured = true;  // the session's revision has structured results
  std::atomic<bool> cancelled{false};
};

Server::Server(Catalogue catalogue, ServerOptions options, Writer write)
    : catalogue_(std::move(catalogue)), options_(std::move(options)), write_(std::move(write)) {
  // A max_calls of 0 still gives one worker, and 40 gives 16. The threads may start before the
  // constructor returns, so what they use must be declared before workers_.
  for (int i = 0; i < std::clamp(options_.max_calls, 1, kMaxCalls); i++) {
    workers_.emplace_back([this] { work(); });
  }
}

Server::~Server() { Finish(); }

void Server::send(const std::string& line) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  write_(line);
}

void Server::Handle(const LineFramer::Line& line) {
  if (line.too_long) {
    send(ErrorLine(
        line.id, kInvalidRequest,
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
    // The server sends no requests of its own, so no response is awaited.
    case Message::Kind::Response:
      break;
  }
}

void Server::handleRequest(const Message& message) {
  const Value& id = *message.id;
  if (message.method == "initialize") {
    revision_ = negotiatedRevision(message.params);
    send(ResultLine(id, initializeResult(revision_)));
  } else if (message.method == "ping") {
    send(ResultLine(id, Value::MakeRecord()));
  } else if (message.method == "tools/list") {
    send(ResultLine(id, catalogue_.ListResult(HasStructuredResults(revision_))));
  } else if (message.method == "tools/call") {
    acceptCall(message);
  } else {
    send(ErrorLine(id, kMethodNotFound, "method " + text::Quote(message.method) + " not found"));
  }
}

// Checks the call on the reading thread, so that a refused one is answered at once and never takes
// up a worker.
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
  // Left-out arguments are read as null, which counts as none given; a missing required one is
  // still refused.
  Result<ToolArguments> arguments = ReadArguments(**tool, given ? *given : Value::Null());
  if (!arguments) {
    // Shown to the model, which can mend its call, where the revision says so.
    send(ArgumentErrorsAreResults(revision_)
             ? RawResultLine(id, RefusedCallResult(arguments.error().message))
             : ErrorLine(id, kInvalidParams, arguments.error().message));
    return;
  }
  auto call = std::make_shared<Call>();
  call->id = id;
  call->key = IdKey(id);
  call->tool = *tool;
  call->arguments = std::move(*arguments);
  // Copied here because workers must not read revision_, which belongs to the reading thread and
  // has no lock.
  call->structured = HasStructuredResults(revision_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up and entered under one lock. An id is refused only while its call is queued or
    // running; once that is answered or cancelled, it can be used again.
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
  // Must come before the erase from pending_, which ends the life of it->second. A call that is
  // already running is not in the queue, and nothing is removed.
  std::erase(queue_, it->second);
  pending_.erase(it);
}

void Server::work() {
  // One client for the calls of this worker, lent to each in turn: a kept-alive connection of
  // its own.
  client::Client client;
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return !queue_.empty() || finishing_; });
      // Finishing alone does not end a worker: it leaves only once the queue is empty, so calls
      // already accepted still run.
      if (queue_.empty()) return;
      call = queue_.front();
      queue_.pop_front();
    }
    CallSettings settings{.owner = options_.owner,
                          .repo = options_.repo,
                          .debug = options_.debug,
                          .cancel = &call->cancelled,
                          .structured = call->structured,
                          .max_result_bytes = options_.max_result_bytes};
    std::string line =
        RawResultLine(call->id, CallTool(*call->tool, call->arguments, settings, client));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Tests the call's own flag, not pending_, because a cancelled id may already belong to a
      // newer call whose entry must stay. Under the lock either the cancellation comes first and
      // no answer goes out, or the entry goes first and the cancellation finds nothing.
      if (call->cancelled) continue;
      pending_.erase(call->key);
    }
    send(line);
  }
}

// No message may be handled after this: a call accepted then would find no worker to run it.
// Calling it twice does no harm, as Serve and then the destructor do, because joined threads are
// skipped.
void Server::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that a worker between testing its condition and going to sleep
    // cannot miss the wake-up.
    finishing_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

Status Serve(const ServerOptions& options) {
  // Built before the streams are taken, so an unknown toolset ends the run before any protocol
  // input is read.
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
        // Kept until the end, not returned here: the calls already accepted are still run and
        // answered first.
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
